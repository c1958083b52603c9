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
    loop_ = std::make_unique<glib::GLibLoopThread>(
        glib::GLibLoopThread::Hooks{[this] { serve(); }, [this] { unregister(); }});
    loop_->waitForSetUp(5s);
}

BusService::~BusService() {
    if (!connection_) return;
    loop_.reset();
    for (GDBusNodeInfo* node : nodes_) g_dbus_node_info_unref(node);
    connection_.reset();
}

void BusService::serve() {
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
    ready_ = ok && answer == 1;
}

void BusService::unregister() {
    for (guint id : registrations_) {
        if (id) g_dbus_connection_unregister_object(connection_->get(), id);
    }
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
