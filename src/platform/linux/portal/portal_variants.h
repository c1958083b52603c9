#pragma once
// Reading the portal's vardicts and properties.

#include <gio/gio.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/glib/dbus_connection.h"

namespace nupo::portal {

// An unsigned property of the portal's object; nullopt when it cannot be read (no portal, or
// no such interface).
std::optional<std::uint32_t> readUnsignedProperty(const DBusConnection& connection, const char* interfaceName,
                                                  const char* property, Duration timeout);

// Values of `key` in an a{sv} (nullptr allowed); nullopt when absent or of another type.
std::optional<std::uint32_t> lookupUnsigned(GVariant* vardict, const char* key);
std::optional<bool> lookupBoolean(GVariant* vardict, const char* key);
std::optional<std::string> lookupString(GVariant* vardict, const char* key);
// An object path, or a string (some portals send session handles as "s").
std::optional<std::string> lookupObjectPathOrString(GVariant* vardict, const char* key);
// An "as"; empty when absent.
std::vector<std::string> lookupStrings(GVariant* vardict, const char* key);

}  // namespace nupo::portal
