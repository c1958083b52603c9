#include "platform/linux/x11_input/support/fake_buses.h"

#include <chrono>
#include <stdexcept>

namespace nupo::testing_support {

namespace {

GDBusConnection* connectTo(const std::string& address) {
    GError* error = nullptr;
    gchar* busAddress = address.empty() ? g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error)
                                        : g_strdup(address.c_str());
    g_clear_error(&error);
    if (!busAddress) return nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        busAddress,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_clear_error(&error);
    g_free(busAddress);
    return connection;
}

constexpr const char* loginXml = R"(
<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="GetSession"><arg name="id" type="s" direction="in"/><arg type="o" direction="out"/></method>
    <method name="GetSessionByPID"><arg name="pid" type="u" direction="in"/><arg type="o" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.login1.Session">
    <property name="Active" type="b" access="read"/>
  </interface>
</node>)";

}  // namespace

PrivateBus::PrivateBus()
    : daemon_({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, ChildProcess::Ending::terminate,
              /*quiet=*/true) {
    if (!daemon_.readLine(address_, std::chrono::seconds(5)) || address_.empty()) {
        throw std::runtime_error("dbus-daemon did not start");
    }
}

BusClient::BusClient(const std::string& address) : connection_(connectTo(address)) {}

BusClient::~BusClient() {
    if (!connection_) return;
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
}

bool BusClient::ownName(const std::string& name) {
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", name.c_str(), 4U /* do not queue */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (!reply) return false;
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    return result == 1;  // primary owner
}

bool BusClient::emit(const std::string& destination, const std::string& path, const std::string& interface,
                     const std::string& member, GVariant* parameters) {
    const bool sent =
        g_dbus_connection_emit_signal(connection_, destination.empty() ? nullptr : destination.c_str(),
                                      path.c_str(), interface.c_str(), member.c_str(), parameters, nullptr);
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
    return sent;
}

std::vector<std::string> BusClient::connectionsOf(int pid) {
    std::vector<std::string> result;
    GVariant* names = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
        nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (!names) return result;
    GVariantIter* iter = nullptr;
    g_variant_get(names, "(as)", &iter);
    const gchar* name = nullptr;
    while (g_variant_iter_next(iter, "&s", &name)) {
        if (name[0] != ':') continue;
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "GetConnectionUnixProcessID", g_variant_new("(s)", name), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        if (!reply) continue;
        guint32 owner = 0;
        g_variant_get(reply, "(u)", &owner);
        g_variant_unref(reply);
        if (static_cast<int>(owner) == pid) result.emplace_back(name);
    }
    g_variant_iter_free(iter);
    g_variant_unref(names);
    return result;
}

std::string BusClient::uniqueName() const { return g_dbus_connection_get_unique_name(connection_); }

FakeLogind::FakeLogind(const std::string& address, std::string sessionPath)
    : BusClient(address), sessionPath_(std::move(sessionPath)) {
    if (!connection_) throw std::runtime_error("no bus for the fake logind");
    // Registered on the loop's thread, so that the calls are answered there.
    loop_ = std::make_unique<glib::GLibLoopThread>(
        glib::GLibLoopThread::Hooks{[this] { serve(); },
                                    [this] {
                                        for (guint id : objects_)
                                            g_dbus_connection_unregister_object(connection_, id);
                                    }});
    loop_->waitForSetUp(std::chrono::seconds(5));
    if (!ownName("org.freedesktop.login1"))
        throw std::runtime_error("the fake logind could not own its name");
}

void FakeLogind::serve() {
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(loginXml, nullptr);
    static const GDBusInterfaceVTable manager{
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
           GDBusMethodInvocation* invocation, gpointer self) {
            const auto* logind = static_cast<FakeLogind*>(self);
            g_dbus_method_invocation_return_value(invocation,
                                                  g_variant_new("(o)", logind->sessionPath_.c_str()));
        },
        nullptr,
        nullptr,
        {}};
    static const GDBusInterfaceVTable session{
        nullptr,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**, gpointer self)
            -> GVariant* { return g_variant_new_boolean(static_cast<FakeLogind*>(self)->isActive()); },
        nullptr,
        {}};
    objects_.push_back(g_dbus_connection_register_object(
        connection_, "/org/freedesktop/login1", node->interfaces[0], &manager, this, nullptr, nullptr));
    objects_.push_back(g_dbus_connection_register_object(
        connection_, sessionPath_.c_str(), node->interfaces[1], &session, this, nullptr, nullptr));
    g_dbus_node_info_unref(node);
}

FakeLogind::~FakeLogind() { loop_.reset(); }

}  // namespace nupo::testing_support
