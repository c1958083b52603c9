#include "platform/linux/desktop/screen_lock_monitor.h"

#include <array>
#include <string_view>

namespace nupo {

namespace {

struct ScreenSaverService {
    const char* name;  // the well-known name, also its interface
    const char* path;
};

constexpr std::array screenSavers = {
    ScreenSaverService{"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver"},
    ScreenSaverService{"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver"},
    ScreenSaverService{"org.mate.ScreenSaver", "/org/mate/ScreenSaver"},
    ScreenSaverService{"org.cinnamon.ScreenSaver", "/org/cinnamon/ScreenSaver"},
    ScreenSaverService{"org.xfce.ScreenSaver", "/org/xfce/ScreenSaver"},
};

constexpr const char* loginService = "org.freedesktop.login1";
constexpr const char* loginSessionInterface = "org.freedesktop.login1.Session";

const ScreenSaverService* screenSaverNamed(std::string_view name) {
    for (const auto& service : screenSavers) {
        if (name == service.name) return &service;
    }
    return nullptr;
}

std::string nameOwner(const DBusConnection& bus, const char* name, Duration timeout) {
    const auto reply = bus.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                "GetNameOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(s)"), timeout);
    if (!reply) return {};
    const gchar* owner = nullptr;
    g_variant_get(reply.value.get(), "(&s)", &owner);
    return owner ? owner : "";
}

}  // namespace

ScreenLockMonitor::ScreenLockMonitor(std::shared_ptr<DBusConnection> sessionBus,
                                     std::shared_ptr<DBusConnection> loginBus,
                                     ScreenLockMonitorOptions options)
    : sessionBus_(std::move(sessionBus)), loginBus_(std::move(loginBus)), options_(options) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    startedCondition_.wait_for(lock, options_.startTimeout, [this] { return started_; });
}

ScreenLockMonitor::~ScreenLockMonitor() {
    // Quits from inside the loop, so it works whether or not the loop has started yet.
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        loop_, nullptr);
    g_source_attach(quit, context_);
    g_source_unref(quit);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

void ScreenLockMonitor::run() {
    g_main_context_push_thread_default(context_);
    if (sessionBus_) watchScreenSavers();
    if (loginBus_) watchLogin();
    {
        std::lock_guard lock(mutex_);
        started_ = true;
    }
    startedCondition_.notify_all();
    g_main_loop_run(loop_);
    unsubscribeAll();
    // Signals already queued for us go with the context, unseen.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
}

void ScreenLockMonitor::unsubscribeAll() {
    for (const auto& [id, connection] : subscriptions_) g_dbus_connection_signal_unsubscribe(connection, id);
    subscriptions_.clear();
}

void ScreenLockMonitor::watchScreenSavers() {
    GDBusConnection* bus = sessionBus_->get();
    for (const auto& service : screenSavers) {
        subscriptions_[g_dbus_connection_signal_subscribe(bus, service.name, service.name, "ActiveChanged",
                                                          nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                          &onActiveChanged, this, nullptr)] = bus;
        subscriptions_[g_dbus_connection_signal_subscribe(
            bus, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
            service.name, G_DBUS_SIGNAL_FLAGS_NONE, &onNameOwnerChanged, this, nullptr)] = bus;
    }
    for (const auto& service : screenSavers) readScreenSaver(service.name);
}

void ScreenLockMonitor::readScreenSaver(const std::string& name) {
    const ScreenSaverService* service = screenSaverNamed(name);
    if (!service) return;
    // Asking a name without an owner would start a screen saver just to answer.
    const std::string owner = nameOwner(*sessionBus_, service->name, options_.callTimeout);
    owners_[name] = owner;
    if (owner.empty()) {
        setScreenSaver(name, false);
        return;
    }
    const auto reply = sessionBus_->call(owner.c_str(), service->path, service->name, "GetActive", nullptr,
                                         G_VARIANT_TYPE("(b)"), options_.callTimeout);
    gboolean active = FALSE;
    if (reply) g_variant_get(reply.value.get(), "(b)", &active);
    setScreenSaver(name, active != FALSE);
}

void ScreenLockMonitor::setScreenSaver(const std::string& service, bool active) {
    activeByService_[service] = active;
    bool any = false;
    for (const auto& [name, value] : activeByService_) any = any || value;
    screenSaverActive_.store(any, std::memory_order_release);
}

void ScreenLockMonitor::onActiveChanged(GDBusConnection*, const gchar* sender, const gchar*,
                                        const gchar* interface, const gchar*, GVariant* parameters,
                                        gpointer data) {
    auto* self = static_cast<ScreenLockMonitor*>(data);
    if (!interface || !screenSaverNamed(interface)) return;
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
    // Only the screen saver itself may say so.
    const auto owner = self->owners_.find(interface);
    if (owner == self->owners_.end() || owner->second.empty() ||
        g_strcmp0(sender, owner->second.c_str()) != 0) {
        return;
    }
    gboolean active = FALSE;
    g_variant_get(parameters, "(b)", &active);
    self->setScreenSaver(interface, active != FALSE);
}

void ScreenLockMonitor::onNameOwnerChanged(GDBusConnection* connection, const gchar*, const gchar*,
                                           const gchar*, const gchar*, GVariant* parameters, gpointer data) {
    auto* self = static_cast<ScreenLockMonitor*>(data);
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return;
    const gchar* name = nullptr;
    const gchar* oldOwner = nullptr;
    const gchar* newOwner = nullptr;
    g_variant_get(parameters, "(&s&s&s)", &name, &oldOwner, &newOwner);
    if (self->loginBus_ && connection == self->loginBus_->get() && g_strcmp0(name, loginService) == 0) {
        self->loginOwner_ = newOwner ? newOwner : "";
        if (self->loginOwner_.empty()) {
            self->lockedHint_.store(false, std::memory_order_release);
        } else {
            self->readLockedHint();
        }
        return;
    }
    if (!self->sessionBus_ || connection != self->sessionBus_->get()) return;
    if (!screenSaverNamed(name)) return;
    if (!newOwner || !*newOwner) {
        self->owners_[name] = "";
        self->setScreenSaver(name, false);
        return;
    }
    self->readScreenSaver(name);
}

void ScreenLockMonitor::watchLogin() {
    GDBusConnection* bus = loginBus_->get();
    subscriptions_[g_dbus_connection_signal_subscribe(
        bus, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
        loginService, G_DBUS_SIGNAL_FLAGS_NONE, &onNameOwnerChanged, this, nullptr)] = bus;
    loginOwner_ = nameOwner(*loginBus_, loginService, options_.callTimeout);
    if (loginOwner_.empty()) return;
    // "auto": the session of this process, or else the user's graphical one.
    const auto reply = loginBus_->call(
        loginOwner_.c_str(), "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "GetSession",
        g_variant_new("(s)", "auto"), G_VARIANT_TYPE("(o)"), options_.callTimeout);
    if (!reply) return;
    const gchar* path = nullptr;
    g_variant_get(reply.value.get(), "(&o)", &path);
    sessionPath_ = path ? path : "";
    if (sessionPath_.empty()) return;
    subscriptions_[g_dbus_connection_signal_subscribe(
        bus, loginService, "org.freedesktop.DBus.Properties", "PropertiesChanged", sessionPath_.c_str(),
        loginSessionInterface, G_DBUS_SIGNAL_FLAGS_NONE, &onSessionPropertiesChanged, this, nullptr)] = bus;
    readLockedHint();
}

void ScreenLockMonitor::readLockedHint() {
    if (sessionPath_.empty() || loginOwner_.empty()) return;
    const auto value = loginBus_->getProperty(loginOwner_.c_str(), sessionPath_.c_str(),
                                              loginSessionInterface, "LockedHint", options_.callTimeout);
    const bool locked = value && g_variant_is_of_type(value.value.get(), G_VARIANT_TYPE_BOOLEAN) &&
                        g_variant_get_boolean(value.value.get());
    lockedHint_.store(locked, std::memory_order_release);
}

void ScreenLockMonitor::onSessionPropertiesChanged(GDBusConnection*, const gchar* sender, const gchar*,
                                                   const gchar*, const gchar*, GVariant* parameters,
                                                   gpointer data) {
    auto* self = static_cast<ScreenLockMonitor*>(data);
    if (self->loginOwner_.empty() || g_strcmp0(sender, self->loginOwner_.c_str()) != 0) return;
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
    GVariant* changed = g_variant_get_child_value(parameters, 1);
    GVariant* invalidated = g_variant_get_child_value(parameters, 2);
    GVariant* hint = g_variant_lookup_value(changed, "LockedHint", G_VARIANT_TYPE_BOOLEAN);
    if (hint) {
        self->lockedHint_.store(g_variant_get_boolean(hint) != FALSE, std::memory_order_release);
        g_variant_unref(hint);
    } else {
        gsize count = 0;
        const gchar** names = g_variant_get_strv(invalidated, &count);
        for (gsize i = 0; i < count; ++i) {
            if (g_strcmp0(names[i], "LockedHint") == 0) self->readLockedHint();
        }
        g_free(names);
    }
    g_variant_unref(changed);
    g_variant_unref(invalidated);
}

}  // namespace nupo
