#include "platform/linux/glib/dbus_connection.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

namespace nupo {

namespace {

struct GErrorDeleter {
    void operator()(GError* error) const noexcept { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

void fill(DBusCallResult& result, GError* error) {
    if (!error) return;
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) result.timedOut = true;
    if (gchar* remote = g_dbus_error_get_remote_error(error)) {
        result.errorName = remote;
        g_free(remote);
        g_dbus_error_strip_remote_error(error);
    }
    result.errorMessage = error->message ? error->message : "";
}

// The session bus address without GIO's fallback of launching a bus of its own (which would
// outlive us): the environment's, or the standard socket of the user's runtime directory.
std::optional<std::string> sessionBusAddress() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        const std::string socket = std::string(runtime) + "/bus";
        struct stat st {};
        if (::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
            gchar* escaped = g_dbus_address_escape_value(socket.c_str());
            std::string address = std::string("unix:path=") + escaped;
            g_free(escaped);
            return address;
        }
    }
    return std::nullopt;
}

}  // namespace

int dbusTimeoutMs(Duration timeout) noexcept {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count();
    return static_cast<int>(std::clamp<long long>(ms, 1, 24LL * 3600 * 1000));
}

std::shared_ptr<DBusConnection> DBusConnection::atAddress(const std::string& address) {
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    GErrorPtr owned(error);
    if (!connection) return nullptr;
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    return std::make_shared<DBusConnection>(connection);
}

std::shared_ptr<DBusConnection> DBusConnection::session() {
    const auto address = sessionBusAddress();
    if (!address) return nullptr;
    return atAddress(*address);
}

std::shared_ptr<DBusConnection> DBusConnection::system() {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    GErrorPtr owned(error);
    if (!address) return nullptr;
    auto connection = atAddress(address);
    g_free(address);
    return connection;
}

DBusConnection::~DBusConnection() {
    if (!connection_) return;
    // Flushes what we sent (a name release, a property set) before the socket goes.
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
}

std::string DBusConnection::uniqueName() const {
    const gchar* name = g_dbus_connection_get_unique_name(connection_);
    return name ? name : "";
}

DBusCallResult DBusConnection::call(const char* busName, const char* objectPath, const char* interfaceName,
                                    const char* method, GVariant* parameters, const GVariantType* replyType,
                                    Duration timeout) const {
    DBusCallResult result;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(connection_, busName, objectPath, interfaceName, method,
                                                  parameters, replyType, G_DBUS_CALL_FLAGS_NONE,
                                                  dbusTimeoutMs(timeout), nullptr, &error);
    GErrorPtr owned(error);
    result.value.reset(reply);
    fill(result, error);
    return result;
}

DBusConnection::NameOwnerAnswer DBusConnection::nameHasOwner(const std::string& name,
                                                             Duration timeout) const {
    if (!g_dbus_is_name(name.c_str())) return {};
    auto result = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                       "NameHasOwner", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"), timeout);
    if (!result) return {std::nullopt, result.timedOut};
    gboolean owned = FALSE;
    g_variant_get(result.value.get(), "(b)", &owned);
    return {owned != FALSE, false};
}

DBusCallResult DBusConnection::getProperty(const char* busName, const char* objectPath,
                                           const char* interfaceName, const char* property,
                                           Duration timeout) const {
    auto result = call(busName, objectPath, "org.freedesktop.DBus.Properties", "Get",
                       g_variant_new("(ss)", interfaceName, property), G_VARIANT_TYPE("(v)"), timeout);
    if (!result) return result;
    GVariant* inner = nullptr;
    g_variant_get(result.value.get(), "(v)", &inner);
    result.value.reset(inner);
    return result;
}

DBusCallResult DBusConnection::setProperty(const char* busName, const char* objectPath,
                                           const char* interfaceName, const char* property, GVariant* value,
                                           Duration timeout) const {
    return call(busName, objectPath, "org.freedesktop.DBus.Properties", "Set",
                g_variant_new("(ssv)", interfaceName, property, value), nullptr, timeout);
}

}  // namespace nupo
