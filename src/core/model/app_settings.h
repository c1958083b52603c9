#pragma once
// The user's preferences, stored as one JSON document under one key.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/model/key_value_store.h"
#include "core/model/language_preset.h"
#include "core/model/trigger_key.h"

namespace nupo {

struct SettingsLoadReport;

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
    // The same, and whether a stored document had to be put aside: a current document that
    // exists but cannot be read or decoded is moved to "<key>.unreadable-<UTC time>" before
    // anything can replace it, so the next save never destroys it.
    static SettingsLoadReport loadReporting(
        KeyValueStore& store, std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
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

struct SettingsLoadReport {
    struct Problem {
        // Why the document could not be used (the read error, or that it is not a settings
        // document).
        std::string reason;
        // The key the document was moved to; nullopt when even moving it failed (then nothing
        // is written over it either).
        std::optional<std::string> keptUnder;

        // One sentence for the user, in the program's language.
        std::string notice() const;
        bool operator==(const Problem&) const = default;
    };

    AppSettings settings;
    std::optional<Problem> problem;
};

}  // namespace nupo
