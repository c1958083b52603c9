#include "core/model/stored_document.h"

#include <ctime>
#include <exception>

namespace nupo::stored_document {

namespace {

std::string utcStamp(std::chrono::system_clock::time_point now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    char buffer[32];
    const std::size_t length = std::strftime(buffer, sizeof buffer, "%Y%m%dT%H%M%SZ", &parts);
    return std::string(buffer, length);
}

// A key next to `key` that holds nothing yet, so no earlier kept copy is replaced.
std::optional<std::string> freeAsideKey(const KeyValueStore& store, std::string_view key,
                                        std::chrono::system_clock::time_point now) {
    const std::string base = std::string(key) + ".unreadable-" + utcStamp(now);
    for (int attempt = 1; attempt <= 100; ++attempt) {
        std::string candidate = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        try {
            if (!store.data(candidate)) return candidate;
        } catch (const std::exception&) {
            // Something is there that cannot be read either: try the next name.
        }
    }
    return std::nullopt;
}

}  // namespace

bool readBool(const nlohmann::json& document, const char* key, bool& field) {
    const nlohmann::json* value = presentValue(document, key);
    if (!value) return true;
    if (!value->is_boolean()) return false;
    field = value->get<bool>();
    return true;
}

bool readNumber(const nlohmann::json& document, const char* key, double& field) {
    const nlohmann::json* value = presentValue(document, key);
    if (!value) return true;
    if (!value->is_number()) return false;
    field = value->get<double>();
    return true;
}

bool readString(const nlohmann::json& document, const char* key, std::string& field) {
    const nlohmann::json* value = presentValue(document, key);
    if (!value) return true;
    if (!value->is_string()) return false;
    field = value->get_ref<const std::string&>();
    return true;
}

std::optional<std::string> moveAside(KeyValueStore& store, std::string_view key,
                                     std::chrono::system_clock::time_point now) {
    const auto aside = freeAsideKey(store, key, now);
    if (!aside) return std::nullopt;
    try {
        store.moveData(key, *aside);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return aside;
}

}  // namespace nupo::stored_document
