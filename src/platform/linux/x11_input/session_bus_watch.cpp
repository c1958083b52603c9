#include "platform/linux/x11_input/session_bus_watch.h"

#include <gio/gio.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace nupo::x11_input {

namespace {

constexpr const char* login1Name = "org.freedesktop.login1";
constexpr const char* login1Path = "/org/freedesktop/login1";
constexpr const char* login1Manager = "org.freedesktop.login1.Manager";
constexpr const char* login1Session = "org.freedesktop.login1.Session";
constexpr const char* propertiesInterface = "org.freedesktop.DBus.Properties";
// The screen savers of the desktops; each sends ActiveChanged(b) on an interface of its name.
constexpr std::array screenSavers{"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver",
                                  "org.mate.ScreenSaver", "org.cinnamon.ScreenSaver", "org.xfce.ScreenSaver"};
// Bounds every call made while starting, so a stuck service cannot hold the program up.
constexpr int callTimeoutMs = 1000;

// A private connection to `type` (not the process-wide singleton, whose signals would be
// dispatched in whatever context first asked for it); nullptr when the bus is not there.
GDBusConnection* connectTo(GBusType type) {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(type, nullptr, &error);
    if (!address) {
        g_clear_error(&error);
        return nullptr;
    }
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    g_clear_error(&error);
    return connection;
}

bool firstBoolean(GVariant* parameters) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return false;
    gboolean value = FALSE;
    g_variant_get(parameters, "(b)", &value);
    return value != FALSE;
}

}  // namespace

struct SessionBusWatch::Loop {
    Notify notify;
    GMainContext* context = g_main_context_new();
    GMainLoop* mainLoop = g_main_loop_new(context, FALSE);
    GCancellable* cancellable = g_cancellable_new();
    // Set on the loop's thread before the constructor returns; read-only afterwards.
    GDBusConnection* system = nullptr;
    GDBusConnection* session = nullptr;
    std::string sessionPath;
    // What setUp reached, for the accessors on other threads.
    std::atomic<bool> hasSystem{false};
    std::atomic<bool> hasLoginSession{false};
    std::atomic<bool> hasSession{false};
    std::vector<std::pair<GDBusConnection*, guint>> subscriptions;
    // Asynchronous calls not yet answered; the loop runs until they are all back.
    int pendingCalls = 0;
    std::promise<void> ready;
    std::thread thread;

    explicit Loop(Notify n) : notify(std::move(n)) {}

    ~Loop() {
        g_object_unref(cancellable);
        g_main_loop_unref(mainLoop);
        g_main_context_unref(context);
    }

    void subscribe(GDBusConnection* connection, const char* sender, const char* interface, const char* member,
                   const char* path, const char* arg0, GDBusSignalCallback callback) {
        const guint id =
            g_dbus_connection_signal_subscribe(connection, sender, interface, member, path, arg0,
                                               G_DBUS_SIGNAL_FLAGS_NONE, callback, this, nullptr);
        subscriptions.emplace_back(connection, id);
    }

    // Our logind session: the one of this process, else the user's graphical one.
    std::string findSessionPath() {
        for (int attempt = 0; attempt < 2; ++attempt) {
            const bool byPid = attempt == 1;
            GVariant* query =
                byPid ? g_variant_new("(u)", static_cast<guint32>(getpid())) : g_variant_new("(s)", "auto");
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_sync(
                system, login1Name, login1Path, login1Manager, byPid ? "GetSessionByPID" : "GetSession",
                query, G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, callTimeoutMs, cancellable, &error);
            g_clear_error(&error);
            if (!reply) continue;
            const gchar* path = nullptr;
            g_variant_get(reply, "(&o)", &path);
            std::string result = path;
            g_variant_unref(reply);
            return result;
        }
        return {};
    }

    void setUp() {
        system = connectTo(G_BUS_TYPE_SYSTEM);
        if (system) {
            subscribe(system, login1Name, login1Manager, "PrepareForSleep", login1Path, nullptr,
                      onPrepareForSleep);
            sessionPath = findSessionPath();
            if (!sessionPath.empty()) {
                subscribe(system, login1Name, login1Session, "Lock", sessionPath.c_str(), nullptr, onLock);
                subscribe(system, login1Name, propertiesInterface, "PropertiesChanged", sessionPath.c_str(),
                          login1Session, onSessionPropertiesChanged);
                hasLoginSession = true;
            }
            hasSystem = true;
        }
        session = connectTo(G_BUS_TYPE_SESSION);
        if (session) {
            for (const char* name : screenSavers) {
                subscribe(session, name, name, "ActiveChanged", nullptr, nullptr, onScreenSaverActiveChanged);
            }
            hasSession = true;
        }
    }

    void tearDown() {
        for (const auto& [connection, id] : subscriptions)
            g_dbus_connection_signal_unsubscribe(connection, id);
        subscriptions.clear();
        // Cancelled calls still answer; nothing of ours may be left for them afterwards.
        g_cancellable_cancel(cancellable);
        while (pendingCalls > 0) g_main_context_iteration(context, TRUE);
        // Unsubscribing leaves the signal closures to be freed through the context.
        while (g_main_context_iteration(context, FALSE)) {
        }
        for (GDBusConnection* connection : {system, session}) {
            if (!connection) continue;
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
        system = session = nullptr;
    }

    void run() {
        g_main_context_push_thread_default(context);
        setUp();
        ready.set_value();
        g_main_loop_run(mainLoop);
        tearDown();
        g_main_context_pop_thread_default(context);
    }

    static void onPrepareForSleep(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                  GVariant* parameters, gpointer self) {
        // PrepareForSleep(false) is the wake-up.
        if (firstBoolean(parameters)) static_cast<Loop*>(self)->notify(SessionNotification::willSleep);
    }

    static void onLock(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                       gpointer self) {
        static_cast<Loop*>(self)->notify(SessionNotification::sessionDidResignActive);
    }

    static void onSessionPropertiesChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                           const gchar*, GVariant* parameters, gpointer data) {
        auto* self = static_cast<Loop*>(data);
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
        GVariant* changed = nullptr;
        const gchar** invalidated = nullptr;
        g_variant_get(parameters, "(&s@a{sv}^a&s)", nullptr, &changed, &invalidated);
        gboolean active = TRUE;
        if (g_variant_lookup(changed, "Active", "b", &active)) {
            if (!active) self->notify(SessionNotification::sessionDidResignActive);
        } else if (invalidated && g_strv_contains(invalidated, "Active")) {
            self->askWhetherActive();
        }
        g_variant_unref(changed);
        g_free(invalidated);
    }

    // For a logind that only says the property changed.
    void askWhetherActive() {
        ++pendingCalls;
        g_dbus_connection_call(system, login1Name, sessionPath.c_str(), propertiesInterface, "Get",
                               g_variant_new("(ss)", login1Session, "Active"), G_VARIANT_TYPE("(v)"),
                               G_DBUS_CALL_FLAGS_NONE, callTimeoutMs, cancellable, onActiveAnswer, this);
    }

    static void onActiveAnswer(GObject* source, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<Loop*>(data);
        --self->pendingCalls;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        if (!reply) return;
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        const bool inactive =
            g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && !g_variant_get_boolean(value);
        g_variant_unref(value);
        g_variant_unref(reply);
        // Not after the cancellation: the watch is going.
        if (inactive && !g_cancellable_is_cancelled(self->cancellable)) {
            self->notify(SessionNotification::sessionDidResignActive);
        }
    }

    static void onScreenSaverActiveChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                           const gchar*, GVariant* parameters, gpointer self) {
        if (firstBoolean(parameters)) static_cast<Loop*>(self)->notify(SessionNotification::screensDidSleep);
    }
};

SessionBusWatch::SessionBusWatch(Notify notify) : loop_(std::make_unique<Loop>(std::move(notify))) {
    std::future<void> ready = loop_->ready.get_future();
    loop_->thread = std::thread([loop = loop_.get()] { loop->run(); });
    ready.wait_for(std::chrono::seconds(3));
}

SessionBusWatch::~SessionBusWatch() {
    // An idle source rather than g_main_loop_quit: it also works when the loop has not started
    // running yet.
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        loop_->mainLoop, nullptr);
    g_source_attach(quit, loop_->context);
    g_source_unref(quit);
    loop_->thread.join();
}

bool SessionBusWatch::watchesSystemBus() const { return loop_->hasSystem; }
bool SessionBusWatch::watchesLoginSession() const { return loop_->hasLoginSession; }
bool SessionBusWatch::watchesSessionBus() const { return loop_->hasSession; }

}  // namespace nupo::x11_input
