#include "platform/linux/session/session_watch.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/linux/glib/glib_loop_thread.h"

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

constexpr const char* busService = "org.freedesktop.DBus";
constexpr const char* busPath = "/org/freedesktop/DBus";
constexpr const char* loginService = "org.freedesktop.login1";
constexpr const char* loginPath = "/org/freedesktop/login1";
constexpr const char* loginManagerInterface = "org.freedesktop.login1.Manager";
constexpr const char* loginSessionInterface = "org.freedesktop.login1.Session";
constexpr const char* propertiesInterface = "org.freedesktop.DBus.Properties";

const ScreenSaverService* screenSaverNamed(std::string_view name) {
    for (const auto& service : screenSavers) {
        if (name == service.name) return &service;
    }
    return nullptr;
}

std::string nameOwner(const DBusConnection& bus, const char* name, Duration timeout) {
    const auto reply = bus.call(busService, busPath, busService, "GetNameOwner", g_variant_new("(s)", name),
                                G_VARIANT_TYPE("(s)"), timeout);
    if (!reply) return {};
    const gchar* owner = nullptr;
    g_variant_get(reply.value.get(), "(&s)", &owner);
    return owner ? owner : "";
}

bool firstBoolean(GVariant* parameters) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return false;
    gboolean value = FALSE;
    g_variant_get(parameters, "(b)", &value);
    return value != FALSE;
}

}  // namespace

struct SessionWatch::State {
    std::shared_ptr<DBusConnection> sessionBus;
    std::shared_ptr<DBusConnection> loginBus;
    SessionWatchOptions options;

    std::atomic<bool> screenSaverActive{false};
    std::atomic<bool> lockedHint{false};
    std::atomic<bool> hasLoginSession{false};

    // Held while listeners run and while one is removed, so a removed listener is not running.
    std::mutex dispatching;
    std::mutex listenersMutex;
    std::map<std::uint64_t, Listener> listeners;
    std::uint64_t nextListener = 1;

    // The watch's thread only.
    std::map<std::string, bool> activeByService;
    // The unique name owning each screen saver name, and logind's: their signals alone count.
    std::map<std::string, std::string> owners;
    std::string loginOwner;
    std::string sessionPath;
    std::map<guint, GDBusConnection*> subscriptions;

    // Last, so that it stops before anything it uses goes.
    glib::GLibLoopThread thread;

    State(std::shared_ptr<DBusConnection> session, std::shared_ptr<DBusConnection> login,
          SessionWatchOptions watchOptions)
        : sessionBus(std::move(session)),
          loginBus(std::move(login)),
          options(watchOptions),
          thread({[this] { setUp(); }, [this] { unsubscribeAll(); }}) {}

    void notify(SessionNotification notification) {
        std::lock_guard running(dispatching);
        std::map<std::uint64_t, Listener> now;
        {
            std::lock_guard lock(listenersMutex);
            now = listeners;
        }
        for (const auto& [id, listener] : now) listener(notification);
    }

    void setUp() {
        if (sessionBus) watchScreenSavers();
        if (loginBus) watchLogin();
    }

    void subscribe(GDBusConnection* bus, const char* sender, const char* interface, const char* member,
                   const char* path, const char* arg0, GDBusSignalCallback callback) {
        subscriptions[g_dbus_connection_signal_subscribe(bus, sender, interface, member, path, arg0,
                                                         G_DBUS_SIGNAL_FLAGS_NONE, callback, this, nullptr)] =
            bus;
    }

    void unsubscribeAll() {
        for (const auto& [id, bus] : subscriptions) g_dbus_connection_signal_unsubscribe(bus, id);
        subscriptions.clear();
    }

    // ---- Screen savers ----

    void watchScreenSavers() {
        GDBusConnection* bus = sessionBus->get();
        for (const auto& service : screenSavers) {
            subscribe(bus, service.name, service.name, "ActiveChanged", nullptr, nullptr, &onActiveChanged);
            subscribe(bus, busService, busService, "NameOwnerChanged", busPath, service.name,
                      &onNameOwnerChanged);
        }
        for (const auto& service : screenSavers) readScreenSaver(service.name);
    }

    void readScreenSaver(const std::string& name) {
        const ScreenSaverService* service = screenSaverNamed(name);
        if (!service) return;
        // Asking a name without an owner would start a screen saver just to answer.
        const std::string owner = nameOwner(*sessionBus, service->name, options.callTimeout);
        owners[name] = owner;
        if (owner.empty()) {
            setScreenSaver(name, false);
            return;
        }
        const auto reply = sessionBus->call(owner.c_str(), service->path, service->name, "GetActive", nullptr,
                                            G_VARIANT_TYPE("(b)"), options.callTimeout);
        gboolean active = FALSE;
        if (reply) g_variant_get(reply.value.get(), "(b)", &active);
        setScreenSaver(name, active != FALSE);
    }

    void setScreenSaver(const std::string& service, bool active) {
        activeByService[service] = active;
        bool any = false;
        for (const auto& [name, value] : activeByService) any = any || value;
        screenSaverActive.store(any, std::memory_order_release);
    }

    static void onActiveChanged(GDBusConnection*, const gchar* sender, const gchar*, const gchar* interface,
                                const gchar*, GVariant* parameters, gpointer data) {
        auto* self = static_cast<State*>(data);
        if (!interface || !screenSaverNamed(interface)) return;
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
        // Only the screen saver itself may say so.
        const auto owner = self->owners.find(interface);
        if (owner == self->owners.end() || owner->second.empty() ||
            g_strcmp0(sender, owner->second.c_str()) != 0) {
            return;
        }
        const bool active = firstBoolean(parameters);
        self->setScreenSaver(interface, active);
        if (active) self->notify(SessionNotification::screensDidSleep);
    }

    static void onNameOwnerChanged(GDBusConnection* connection, const gchar*, const gchar*, const gchar*,
                                   const gchar*, GVariant* parameters, gpointer data) {
        auto* self = static_cast<State*>(data);
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return;
        const gchar* name = nullptr;
        const gchar* oldOwner = nullptr;
        const gchar* newOwner = nullptr;
        g_variant_get(parameters, "(&s&s&s)", &name, &oldOwner, &newOwner);
        if (self->loginBus && connection == self->loginBus->get() && g_strcmp0(name, loginService) == 0) {
            self->loginOwner = newOwner ? newOwner : "";
            if (self->loginOwner.empty()) {
                self->lockedHint.store(false, std::memory_order_release);
            } else {
                self->readLockedHint();
            }
            return;
        }
        if (!self->sessionBus || connection != self->sessionBus->get()) return;
        if (!screenSaverNamed(name)) return;
        if (!newOwner || !*newOwner) {
            self->owners[name] = "";
            self->setScreenSaver(name, false);
            return;
        }
        self->readScreenSaver(name);
    }

    // ---- logind ----

    void watchLogin() {
        GDBusConnection* bus = loginBus->get();
        subscribe(bus, busService, busService, "NameOwnerChanged", busPath, loginService,
                  &onNameOwnerChanged);
        subscribe(bus, loginService, loginManagerInterface, "PrepareForSleep", loginPath, nullptr,
                  &onPrepareForSleep);
        loginOwner = nameOwner(*loginBus, loginService, options.callTimeout);
        if (loginOwner.empty()) return;
        sessionPath = findSessionPath();
        if (sessionPath.empty()) return;
        subscribe(bus, loginService, loginSessionInterface, "Lock", sessionPath.c_str(), nullptr, &onLock);
        subscribe(bus, loginService, propertiesInterface, "PropertiesChanged", sessionPath.c_str(),
                  loginSessionInterface, &onSessionPropertiesChanged);
        hasLoginSession = true;
        readLockedHint();
    }

    // Our logind session: "auto" is the session of this process, or else the user's graphical
    // one; a logind that does not know "auto" may still know our process.
    std::string findSessionPath() {
        for (const bool byPid : {false, true}) {
            GVariant* query =
                byPid ? g_variant_new("(u)", static_cast<guint32>(getpid())) : g_variant_new("(s)", "auto");
            const auto reply = loginBus->call(loginOwner.c_str(), loginPath, loginManagerInterface,
                                              byPid ? "GetSessionByPID" : "GetSession", query,
                                              G_VARIANT_TYPE("(o)"), options.callTimeout);
            if (!reply) continue;
            const gchar* path = nullptr;
            g_variant_get(reply.value.get(), "(&o)", &path);
            if (path && *path) return path;
        }
        return {};
    }

    bool fromLogind(const gchar* sender) const {
        return !loginOwner.empty() && g_strcmp0(sender, loginOwner.c_str()) == 0;
    }

    std::optional<bool> readSessionBoolean(const char* property) {
        if (sessionPath.empty() || loginOwner.empty()) return std::nullopt;
        const auto value = loginBus->getProperty(loginOwner.c_str(), sessionPath.c_str(),
                                                 loginSessionInterface, property, options.callTimeout);
        if (!value || !g_variant_is_of_type(value.value.get(), G_VARIANT_TYPE_BOOLEAN)) return std::nullopt;
        return g_variant_get_boolean(value.value.get()) != FALSE;
    }

    void readLockedHint() {
        lockedHint.store(readSessionBoolean("LockedHint").value_or(false), std::memory_order_release);
    }

    static void onPrepareForSleep(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                                  const gchar*, GVariant* parameters, gpointer data) {
        auto* self = static_cast<State*>(data);
        // PrepareForSleep(false) is the wake-up.
        if (self->fromLogind(sender) && firstBoolean(parameters))
            self->notify(SessionNotification::willSleep);
    }

    static void onLock(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*,
                       GVariant*, gpointer data) {
        auto* self = static_cast<State*>(data);
        if (self->fromLogind(sender)) self->notify(SessionNotification::sessionDidResignActive);
    }

    static void onSessionPropertiesChanged(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                                           const gchar*, GVariant* parameters, gpointer data) {
        auto* self = static_cast<State*>(data);
        if (!self->fromLogind(sender)) return;
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
        GVariant* changed = g_variant_get_child_value(parameters, 1);
        GVariant* invalidated = g_variant_get_child_value(parameters, 2);
        gsize count = 0;
        const gchar** names = g_variant_get_strv(invalidated, &count);
        const auto saidToHaveChanged = [&](const char* property) {
            for (gsize i = 0; i < count; ++i) {
                if (g_strcmp0(names[i], property) == 0) return true;
            }
            return false;
        };

        if (GVariant* hint = g_variant_lookup_value(changed, "LockedHint", G_VARIANT_TYPE_BOOLEAN)) {
            self->lockedHint.store(g_variant_get_boolean(hint) != FALSE, std::memory_order_release);
            g_variant_unref(hint);
        } else if (saidToHaveChanged("LockedHint")) {
            self->readLockedHint();
        }

        std::optional<bool> active;
        if (GVariant* value = g_variant_lookup_value(changed, "Active", G_VARIANT_TYPE_BOOLEAN)) {
            active = g_variant_get_boolean(value) != FALSE;
            g_variant_unref(value);
        } else if (saidToHaveChanged("Active")) {
            active = self->readSessionBoolean("Active");
        }
        if (active == false) self->notify(SessionNotification::sessionDidResignActive);

        g_free(names);
        g_variant_unref(changed);
        g_variant_unref(invalidated);
    }
};

SessionWatch::SessionWatch(std::shared_ptr<DBusConnection> sessionBus,
                           std::shared_ptr<DBusConnection> loginBus, SessionWatchOptions options)
    : state_(std::make_shared<State>(std::move(sessionBus), std::move(loginBus), options)) {
    state_->thread.waitForSetUp(options.startTimeout);
}

std::shared_ptr<SessionWatch> SessionWatch::ofThisSession(SessionWatchOptions options) {
    return std::make_shared<SessionWatch>(DBusConnection::session(), DBusConnection::system(), options);
}

SessionWatch::~SessionWatch() { state_->thread.stop(); }

bool SessionWatch::isLocked() const noexcept {
    return state_->screenSaverActive.load(std::memory_order_acquire) ||
           state_->lockedHint.load(std::memory_order_acquire);
}

Registration SessionWatch::listen(Listener listener) {
    std::uint64_t id = 0;
    {
        std::lock_guard lock(state_->listenersMutex);
        id = state_->nextListener++;
        state_->listeners.emplace(id, std::move(listener));
    }
    return Registration([weak = std::weak_ptr<State>(state_), id] {
        const auto state = weak.lock();
        if (!state) return;
        std::lock_guard running(state->dispatching);
        std::lock_guard lock(state->listenersMutex);
        state->listeners.erase(id);
    });
}

bool SessionWatch::watchesSystemBus() const noexcept { return state_->loginBus != nullptr; }
bool SessionWatch::watchesLoginSession() const noexcept { return state_->hasLoginSession; }
bool SessionWatch::watchesSessionBus() const noexcept { return state_->sessionBus != nullptr; }

}  // namespace nupo
