#pragma once
// The user's preferences, stored as one JSON document under one key.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/model/key_value_store.h"
#include "core/model/language_preset.h"
#include "core/model/trigger_key.h"

namespace nupo {

struct AppSettings {
    static constexpr std::string_view storageKey = "dev.nupo2.app.settings";
    static constexpr std::string_view legacyStorageKey = "dev.nupo.local.app.settings";

    TriggerKey triggerKey = TriggerKey::rightCommand;
    LanguagePreset languagePreset = LanguagePreset::japanese;
    bool enablePolish = true;
    bool playStartSound = true;
    bool restoreClipboard = true;
    bool enableKanjiReadingReplacement = false;
    double minRecordingSeconds = 0.35;

    bool operator==(const AppSettings&) const = default;

    // Never fails. Reads the current key, then the legacy key (whose bytes are copied unchanged
    // to the current key when they decode), then falls back to the defaults.
    static AppSettings load(KeyValueStore& store);
    // Stores the encoded record under the current key; failures are swallowed.
    void save(KeyValueStore& store) const;

    // Keyed form. Missing keys and nulls take defaults; a value of the wrong type or an
    // unknown enumeration text makes the whole document unreadable (nullopt); other keys are
    // ignored.
    static std::optional<AppSettings> fromJson(const nlohmann::json& document);
    // The stored bytes: UTF-8 JSON, also rejected when not valid UTF-8 or not an object.
    static std::optional<AppSettings> decode(std::string_view bytes);
    // All seven keys. nullopt when the record cannot be written as JSON (a non-finite
    // minRecordingSeconds).
    std::optional<nlohmann::json> toJson() const;
    std::optional<std::string> encode() const;
};

}  // namespace nupo
