#include "core/model/app_settings.h"

#include <cmath>
#include <exception>

#include <nlohmann/json.hpp>

#include "core/text/text.h"

namespace nupo {

namespace {

using Json = nlohmann::json;

// A present, non-null value under `key`, or nullptr when the key takes its default.
const Json* presentValue(const Json& document, const char* key) {
    auto found = document.find(key);
    if (found == document.end() || found->is_null()) return nullptr;
    return &*found;
}

// Each reader leaves the field alone for an absent value and fails on a mistyped one.
template <class Enum>
bool readEnum(const Json& document, const char* key, Enum& field) {
    const Json* value = presentValue(document, key);
    if (!value) return true;
    if (!value->is_string()) return false;
    auto parsed = fromRawValue<Enum>(value->get_ref<const std::string&>());
    if (!parsed) return false;
    field = *parsed;
    return true;
}

bool readBool(const Json& document, const char* key, bool& field) {
    const Json* value = presentValue(document, key);
    if (!value) return true;
    if (!value->is_boolean()) return false;
    field = value->get<bool>();
    return true;
}

bool readNumber(const Json& document, const char* key, double& field) {
    const Json* value = presentValue(document, key);
    if (!value) return true;
    if (!value->is_number()) return false;
    field = value->get<double>();
    return true;
}

std::optional<std::string> readQuietly(const KeyValueStore& store, std::string_view key,
                                       bool& failed) {
    try {
        return store.data(key);
    } catch (const std::exception&) {
        failed = true;
        return std::nullopt;
    }
}

}  // namespace

std::optional<AppSettings> AppSettings::fromJson(const Json& document) {
    if (!document.is_object()) return std::nullopt;
    AppSettings settings;
    bool ok = readEnum(document, "triggerKey", settings.triggerKey) &&
              readEnum(document, "languagePreset", settings.languagePreset) &&
              readBool(document, "enablePolish", settings.enablePolish) &&
              readBool(document, "playStartSound", settings.playStartSound) &&
              readBool(document, "restoreClipboard", settings.restoreClipboard) &&
              readBool(document, "enableKanjiReadingReplacement",
                       settings.enableKanjiReadingReplacement) &&
              readNumber(document, "minRecordingSeconds", settings.minRecordingSeconds);
    if (!ok) return std::nullopt;
    return settings;
}

std::optional<AppSettings> AppSettings::decode(std::string_view bytes) {
    if (!text::isValidUtf8(bytes)) return std::nullopt;
    Json document = Json::parse(bytes, nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded()) return std::nullopt;
    return fromJson(document);
}

std::optional<Json> AppSettings::toJson() const {
    // JSON has no infinities or NaN; writing null would silently turn into the default on the
    // next load, so such a record is not written at all.
    if (!std::isfinite(minRecordingSeconds)) return std::nullopt;
    return Json{
        {"triggerKey", std::string(rawValue(triggerKey))},
        {"languagePreset", std::string(rawValue(languagePreset))},
        {"enablePolish", enablePolish},
        {"playStartSound", playStartSound},
        {"restoreClipboard", restoreClipboard},
        {"enableKanjiReadingReplacement", enableKanjiReadingReplacement},
        {"minRecordingSeconds", minRecordingSeconds},
    };
}

std::optional<std::string> AppSettings::encode() const {
    auto document = toJson();
    if (!document) return std::nullopt;
    return document->dump();
}

AppSettings AppSettings::load(KeyValueStore& store) {
    bool currentUnreadable = false;
    if (auto bytes = readQuietly(store, storageKey, currentUnreadable)) {
        if (auto settings = decode(*bytes)) return *settings;
    }

    bool legacyUnreadable = false;
    if (auto bytes = readQuietly(store, legacyStorageKey, legacyUnreadable)) {
        if (auto settings = decode(*bytes)) {
            // The legacy bytes are copied as they are, so keys the old document left out keep
            // following the defaults. When the current value exists but could not be read (as
            // opposed to missing or corrupt), it is left alone rather than overwritten.
            if (!currentUnreadable) {
                try {
                    store.setData(storageKey, *bytes);
                } catch (const std::exception&) {
                    // Loading never fails; the migration is tried again on the next start.
                }
            }
            return *settings;
        }
    }
    return AppSettings{};
}

void AppSettings::save(KeyValueStore& store) const {
    auto bytes = encode();
    if (!bytes) return;
    try {
        store.setData(storageKey, *bytes);
    } catch (const std::exception&) {
        // Saving reports nothing; the record stays in memory and the next save tries again.
    }
}

}  // namespace nupo
