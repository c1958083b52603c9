#include "platform/linux/portal/portal_bus.h"

#include <algorithm>
#include <cstdio>
#include <future>

namespace nupo::portal {

namespace {

// A person may take their time over a consent dialog, but the method call itself answers at
// once with the Request's path.
constexpr int methodTimeoutMs = 25000;
constexpr auto registerTimeout = std::chrono::seconds(2);

}  // namespace

std::string portalObjectPath(std::string_view kind, std::string_view uniqueName, std::string_view token) {
    std::string sender(uniqueName.starts_with(':') ? uniqueName.substr(1) : uniqueName);
    std::replace(sender.begin(), sender.end(), '.', '_');
    std::string path = "/org/freedesktop/portal/desktop/";
    path.append(kind).append("/").append(sender).append("/").append(token);
    return path;
}

struct PortalBus::Pending {
    PortalBus* bus = nullptr;
    std::string path;
    guint subscription = 0;
    ResponseHandler done;
};

PortalBus::PortalBus(std::shared_ptr<DBusConnection> connection, std::string appId)
    : connection_(std::move(connection)),
      appId_(std::move(appId)),
      uniqueName_(connection_->uniqueName()),
      cancellable_(g_cancellable_new()) {
    loop_ = std::make_unique<glib::GLibLoopThread>(
        glib::GLibLoopThread::Hooks{[this] { setUp(); }, [this] { tearDown(); }});
    loop_->waitForSetUp(std::chrono::seconds(5));
}

PortalBus::~PortalBus() {
    loop_->stop();
    g_object_unref(cancellable_);
}

void PortalBus::post(std::function<void()> work) { loop_->post(std::move(work)); }

bool PortalBus::onLoopThread() const noexcept { return std::this_thread::get_id() == loopThread_; }

void PortalBus::runSync(const std::function<void()>& work) {
    if (onLoopThread()) {
        work();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    loop_->post([&] {
        work();
        done.set_value();
    });
    finished.wait();
}

void PortalBus::setUp() {
    loopThread_ = std::this_thread::get_id();
    // Auto-start: the portal is normally started by the bus on first use.
    watch_ = g_bus_watch_name_on_connection(
        connection_->get(), desktopBusName, G_BUS_NAME_WATCHER_FLAGS_AUTO_START,
        [](GDBusConnection*, const gchar*, const gchar*, gpointer self) {
            static_cast<PortalBus*>(self)->appeared();
        },
        [](GDBusConnection*, const gchar*, gpointer self) { static_cast<PortalBus*>(self)->vanished(); },
        this, nullptr);
}

void PortalBus::tearDown() {
    g_cancellable_cancel(cancellable_);
    if (watch_ != 0) g_bus_unwatch_name(watch_);
    watch_ = 0;
    for (const auto& pending : pending_) {
        if (pending->subscription != 0)
            g_dbus_connection_signal_unsubscribe(connection_->get(), pending->subscription);
    }
    pending_.clear();
    listeners_.clear();
}

void PortalBus::appeared() {
    if (present_.load()) return;
    // Registered before anyone hears of the portal, so before any call of ours.
    if (!appId_.empty()) {
        auto result =
            connection_->call(desktopBusName, desktopObjectPath, registryInterface, "Register",
                              g_variant_new("(sa{sv})", appId_.c_str(), nullptr), nullptr, registerTimeout);
        // A portal without the registry says UnknownMethod or UnknownInterface: it then takes
        // the application id from the process, and everything else works the same.
        registered_ = static_cast<bool>(result);
    }
    present_ = true;
    known_ = true;
    const auto listeners = listeners_;
    for (const auto& [id, listener] : listeners) listener(true);
}

void PortalBus::vanished() {
    const bool wasPresent = present_.exchange(false);
    const bool wasKnown = known_.exchange(true);
    registered_ = false;
    // Listeners first: they end their attempts, so that the requests failed below are answers
    // nobody waits for any more, not failures of their own.
    if (!wasKnown || wasPresent) {
        const auto listeners = listeners_;
        for (const auto& [id, listener] : listeners) listener(false);
    }
    const auto pending = pending_;
    for (const auto& request : pending) {
        PortalResponse gone;
        gone.error = "the portal went away";
        finish(request, std::move(gone));
    }
}

std::uint64_t PortalBus::addPresenceListener(PresenceListener listener) {
    const std::uint64_t id = nextListener_++;
    listeners_.emplace_back(id, std::move(listener));
    if (present_.load()) {
        loop_->post([this, id] {
            for (const auto& [known, listener] : listeners_) {
                if (known == id) {
                    auto copy = listener;
                    copy(present_.load());
                    return;
                }
            }
        });
    }
    return id;
}

void PortalBus::removePresenceListener(std::uint64_t id) {
    std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

std::string PortalBus::newToken() {
    char token[48];
    std::snprintf(token, sizeof token, "nupo2_%llu_%08x", static_cast<unsigned long long>(++tokenCounter_),
                  static_cast<unsigned>(g_random_int()));
    return token;
}

void PortalBus::finish(const std::shared_ptr<Pending>& pending, PortalResponse response) {
    const auto it = std::find(pending_.begin(), pending_.end(), pending);
    if (it == pending_.end()) return;
    pending_.erase(it);
    if (pending->subscription != 0)
        g_dbus_connection_signal_unsubscribe(connection_->get(), pending->subscription);
    pending->subscription = 0;
    auto done = std::move(pending->done);
    if (done) done(std::move(response));
}

guint PortalBus::subscribeResponse(GDBusConnection* connection, const std::string& path, Pending* pending) {
    return g_dbus_connection_signal_subscribe(connection, desktopBusName, requestInterface, "Response",
                                              path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onResponse,
                                              pending, nullptr);
}

void PortalBus::request(const char* interfaceName, const char* method,
                        const std::function<GVariant*(const std::string& handleToken)>& parameters,
                        ResponseHandler done) {
    auto pending = std::make_shared<Pending>();
    pending->bus = this;
    pending->done = std::move(done);
    const std::string token = newToken();
    pending->path = portalObjectPath("request", uniqueName_, token);
    pending->subscription = subscribeResponse(connection_->get(), pending->path, pending.get());
    pending_.push_back(pending);

    struct CallData {
        PortalBus* bus;
        std::weak_ptr<Pending> pending;
    };
    g_dbus_connection_call(
        connection_->get(), desktopBusName, desktopObjectPath, interfaceName, method, parameters(token),
        G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, methodTimeoutMs, cancellable_,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<CallData> call(static_cast<CallData*>(data));
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
                g_error_free(error);
                return;
            }
            GVariantPtr owned(reply);
            const auto pending = call->pending.lock();
            if (!pending) {
                // Answered already (the Response came before the reply) or the portal went.
                if (error) g_error_free(error);
                return;
            }
            if (!reply) {
                PortalResponse failed;
                failed.error = error ? error->message : "no reply";
                g_error_free(error);
                call->bus->finish(pending, std::move(failed));
                return;
            }
            const gchar* handle = nullptr;
            g_variant_get(reply, "(&o)", &handle);
            if (pending->path != handle) {
                // A portal older than the handle_token convention picked its own path.
                g_dbus_connection_signal_unsubscribe(call->bus->connection_->get(), pending->subscription);
                pending->path = handle;
                pending->subscription =
                    subscribeResponse(call->bus->connection_->get(), pending->path, pending.get());
            }
        },
        new CallData{this, pending});
}

void PortalBus::onResponse(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                           GVariant* parameters, gpointer data) {
    auto* raw = static_cast<PortalBus::Pending*>(data);
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
    guint32 code = 2;
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &code, &results);
    PortalResponse response;
    response.outcome = code == 0   ? PortalResponse::Outcome::success
                       : code == 1 ? PortalResponse::Outcome::cancelled
                                   : PortalResponse::Outcome::ended;
    response.results.reset(results);
    raw->bus->answer(raw, std::move(response));
}

void PortalBus::answer(Pending* raw, PortalResponse response) {
    for (const auto& pending : pending_) {
        if (pending.get() == raw) {
            const auto keep = pending;
            finish(keep, std::move(response));
            return;
        }
    }
}

void PortalBus::createSession(const char* interfaceName, const std::string& sessionToken,
                              ResponseHandler done) {
    request(
        interfaceName, "CreateSession",
        [&](const std::string& handleToken) {
            GVariantBuilder options;
            g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
            g_variant_builder_add(&options, "{sv}", "handle_token",
                                  g_variant_new_string(handleToken.c_str()));
            g_variant_builder_add(&options, "{sv}", "session_handle_token",
                                  g_variant_new_string(sessionToken.c_str()));
            return g_variant_new("(a{sv})", &options);
        },
        std::move(done));
}

void PortalBus::closeSession(const std::string& handle, bool wait) {
    if (handle.empty() || !isPresent()) return;
    if (wait) {
        connection_->call(desktopBusName, handle.c_str(), sessionInterface, "Close", nullptr, nullptr,
                          std::chrono::seconds(1));
        return;
    }
    g_dbus_connection_call(connection_->get(), desktopBusName, handle.c_str(), sessionInterface, "Close",
                           nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr, nullptr);
}

void PortalBus::call(const char* interfaceName, const char* method, GVariant* parameters,
                     std::function<void(GVariantPtr reply, std::string error)> done) {
    using Done = std::function<void(GVariantPtr, std::string)>;
    g_dbus_connection_call(
        connection_->get(), desktopBusName, desktopObjectPath, interfaceName, method, parameters, nullptr,
        G_DBUS_CALL_FLAGS_NONE, methodTimeoutMs, cancellable_,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Done> handler(static_cast<Done*>(data));
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
                g_error_free(error);
                return;
            }
            std::string message = error ? error->message : "";
            if (error) g_error_free(error);
            (*handler)(GVariantPtr(reply), std::move(message));
        },
        new Done(std::move(done)));
}

}  // namespace nupo::portal
