#include "platform/linux/portal/portal_variants.h"

#include "platform/linux/portal/portal_bus.h"

namespace nupo::portal {

namespace {

GVariantPtr lookup(GVariant* vardict, const char* key, const GVariantType* type) {
    if (!vardict || !g_variant_is_of_type(vardict, G_VARIANT_TYPE_VARDICT)) return nullptr;
    return GVariantPtr(g_variant_lookup_value(vardict, key, type));
}

}  // namespace

std::optional<std::uint32_t> readUnsignedProperty(const DBusConnection& connection, const char* interfaceName,
                                                  const char* property, Duration timeout) {
    const auto result =
        connection.getProperty(desktopBusName, desktopObjectPath, interfaceName, property, timeout);
    if (!result || !g_variant_is_of_type(result.value.get(), G_VARIANT_TYPE_UINT32)) return std::nullopt;
    return g_variant_get_uint32(result.value.get());
}

std::optional<std::uint32_t> lookupUnsigned(GVariant* vardict, const char* key) {
    const auto value = lookup(vardict, key, G_VARIANT_TYPE_UINT32);
    if (!value) return std::nullopt;
    return g_variant_get_uint32(value.get());
}

std::optional<bool> lookupBoolean(GVariant* vardict, const char* key) {
    const auto value = lookup(vardict, key, G_VARIANT_TYPE_BOOLEAN);
    if (!value) return std::nullopt;
    return g_variant_get_boolean(value.get()) != FALSE;
}

std::optional<std::string> lookupString(GVariant* vardict, const char* key) {
    const auto value = lookup(vardict, key, G_VARIANT_TYPE_STRING);
    if (!value) return std::nullopt;
    return std::string(g_variant_get_string(value.get(), nullptr));
}

std::optional<std::string> lookupObjectPathOrString(GVariant* vardict, const char* key) {
    if (const auto path = lookup(vardict, key, G_VARIANT_TYPE_OBJECT_PATH))
        return std::string(g_variant_get_string(path.get(), nullptr));
    const auto text = lookupString(vardict, key);
    if (text && g_variant_is_object_path(text->c_str())) return text;
    return std::nullopt;
}

std::vector<std::string> lookupStrings(GVariant* vardict, const char* key) {
    std::vector<std::string> strings;
    const auto value = lookup(vardict, key, G_VARIANT_TYPE_STRING_ARRAY);
    if (!value) return strings;
    gsize count = 0;
    const gchar** items = g_variant_get_strv(value.get(), &count);
    for (gsize i = 0; i < count; ++i) strings.emplace_back(items[i]);
    g_free(items);
    return strings;
}

}  // namespace nupo::portal
