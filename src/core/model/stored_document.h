#pragma once
// What the stored settings documents share: strict readers of their JSON fields (an absent or
// null value keeps the default, a value of the wrong type makes the whole document unusable),
// and putting an unusable document aside so that no save can destroy it.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/model/key_value_store.h"
#include "core/model/raw_value.h"

namespace nupo::stored_document {

// A present, non-null value under `key`, or nullptr when the key takes its default.
inline const nlohmann::json* presentValue(const nlohmann::json& document, const char* key) {
    auto found = document.find(key);
    if (found == document.end() || found->is_null()) return nullptr;
    return &*found;
}

// Each reader leaves the field alone for an absent value and fails on a mistyped one.
template <class Enum>
bool readEnum(const nlohmann::json& document, const char* key, Enum& field) {
    const nlohmann::json* value = presentValue(document, key);
    if (!value) return true;
    if (!value->is_string()) return false;
    auto parsed = fromRawValue<Enum>(value->get_ref<const std::string&>());
    if (!parsed) return false;
    field = *parsed;
    return true;
}
bool readBool(const nlohmann::json& document, const char* key, bool& field);
bool readNumber(const nlohmann::json& document, const char* key, double& field);
bool readString(const nlohmann::json& document, const char* key, std::string& field);

// Moves what `key` holds to "<key>.unreadable-<UTC time>" (with "-2", "-3"… when an earlier
// copy has that name) without reading it. The key it now lives under, or nullopt when it could
// not be moved (then nothing may be written over it).
std::optional<std::string> moveAside(KeyValueStore& store, std::string_view key,
                                     std::chrono::system_clock::time_point now);

}  // namespace nupo::stored_document
