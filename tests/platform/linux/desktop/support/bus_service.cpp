#include "platform/linux/desktop/support/bus_service.h"

#include <chrono>

namespace nupo::testing {

namespace {

using namespace std::chrono_literals;

void onMethodCall(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar* method,
                  GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* handlers = static_cast<BusService::Handlers*>(data);
    GVariant* reply = handlers->onCall ? handlers->onCall(path, method, parameters) : nullptr;
    if (reply) {
        g_dbus_method_invocation_return_value(invocation, reply);
    } else {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                   "refused");
    }
}

GVariant* onGetProperty(GDBusConnection*, const gchar*, const gchar* path, const gchar*,
                        const gchar* property, GError** error, gpointer data) {
    auto* handlers = static_cast<BusService::Handlers*>(data);
    GVariant* value = handlers->onGet ? handlers->onGet(path, property) : nullptr;
    if (!value) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no %s", property);
    return value;
}

const GDBusInterfaceVTable serviceVTable = {&onMethodCall, &onGetProperty, nullptr, {nullptr}};

}  // namespace

BusService::BusService(std::string name, std::vector<Object> objects, MethodHandler onCall,
                       PropertyGetter onGet)
    : name_(std::move(name)), objects_(std::move(objects)), handlers_{std::move(onCall), std::move(onGet)} {
    connection_ = DBusConnection::session();
    if (!connection_) return;
    uniqueName_ = connection_->uniqueName();
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    startedCondition_.wait_for(lock, 5s, [this] { return started_; });
}

BusService::~BusService() {
    if (!connection_) return;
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
    for (GDBusNodeInfo* node : nodes_) g_dbus_node_info_unref(node);
    connection_.reset();
}

void BusService::run() {
    g_main_context_push_thread_default(context_);
    bool ok = true;
    for (const Object& object : objects_) {
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(object.introspectionXml.c_str(), nullptr);
        if (!node || !node->interfaces || !node->interfaces[0]) {
            ok = false;
            continue;
        }
        nodes_.push_back(node);
        const guint id =
            g_dbus_connection_register_object(connection_->get(), object.path.c_str(), node->interfaces[0],
                                              &serviceVTable, &handlers_, nullptr, nullptr);
        if (id == 0) ok = false;
        registrations_.push_back(id);
    }
    const auto reply = connection_->call(
        "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", name_.c_str(), 4u /* do not queue */), G_VARIANT_TYPE("(u)"), 5s);
    guint32 answer = 0;
    if (reply) g_variant_get(reply.value.get(), "(u)", &answer);
    {
        std::lock_guard lock(mutex_);
        ready_ = ok && answer == 1;
        started_ = true;
    }
    startedCondition_.notify_all();
    g_main_loop_run(loop_);
    for (guint id : registrations_) {
        if (id) g_dbus_connection_unregister_object(connection_->get(), id);
    }
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
}

void BusService::emit(const std::string& path, const std::string& interface, const std::string& signal,
                      GVariant* parameters) {
    if (!connection_) return;
    g_dbus_connection_emit_signal(connection_->get(), nullptr, path.c_str(), interface.c_str(),
                                  signal.c_str(), parameters, nullptr);
    g_dbus_connection_flush_sync(connection_->get(), nullptr, nullptr);
}

void BusService::releaseName() {
    if (!connection_) return;
    connection_->call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
                      g_variant_new("(s)", name_.c_str()), G_VARIANT_TYPE("(u)"), 5s);
}

void emitFromStranger(const std::string& path, const std::string& interface, const std::string& signal,
                      GVariant* parameters) {
    auto stranger = DBusConnection::session();
    if (!stranger) return;
    g_dbus_connection_emit_signal(stranger->get(), nullptr, path.c_str(), interface.c_str(), signal.c_str(),
                                  parameters, nullptr);
    g_dbus_connection_flush_sync(stranger->get(), nullptr, nullptr);
}

}  // namespace nupo::testing
