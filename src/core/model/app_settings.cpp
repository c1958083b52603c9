#include "core/model/app_settings.h"

#include <cmath>
#include <exception>
#include <string>

#include <nlohmann/json.hpp>

#include "core/model/stored_document.h"
#include "core/text/text.h"

namespace nupo {

namespace {

using Json = nlohmann::json;

using stored_document::readBool;
using stored_document::readEnum;
using stored_document::readNumber;

std::optional<std::string> readQuietly(const KeyValueStore& store, std::string_view key, bool& failed) {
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
              readBool(document, "enableKanjiReadingReplacement", settings.enableKanjiReadingReplacement) &&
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

AppSettings AppSettings::load(KeyValueStore& store) { return loadReporting(store).settings; }

SettingsLoadReport AppSettings::loadReporting(KeyValueStore& store,
                                              std::chrono::system_clock::time_point now) {
    SettingsLoadReport report;
    // Whether something we could not use still sits under the current key.
    bool currentBlocked = false;
    std::optional<std::string> currentFailure;
    std::optional<std::string> current;
    try {
        current = store.data(storageKey);
    } catch (const std::exception& error) {
        currentFailure = error.what();
    }
    if (current) {
        if (auto settings = decode(*current)) {
            report.settings = *settings;
            return report;
        }
        currentFailure = "the stored document is not a valid settings document";
    }
    if (currentFailure) {
        SettingsLoadReport::Problem problem{*currentFailure,
                                            stored_document::moveAside(store, storageKey, now)};
        currentBlocked = !problem.keptUnder;
        report.problem = std::move(problem);
    }

    bool legacyUnreadable = false;
    if (auto bytes = readQuietly(store, legacyStorageKey, legacyUnreadable)) {
        if (auto settings = decode(*bytes)) {
            // The legacy bytes are copied as they are, so keys the old document left out keep
            // following the defaults. A current document that could not be put aside is never
            // written over.
            if (!currentBlocked) {
                try {
                    store.setData(storageKey, *bytes);
                } catch (const std::exception&) {
                    // Loading never fails; the migration is tried again on the next start.
                }
            }
            report.settings = *settings;
            return report;
        }
    }
    report.settings = AppSettings{};
    return report;
}

std::string SettingsLoadReport::Problem::notice() const {
    if (keptUnder) {
        return "設定を読み込めなかったため、既定の設定で起動しました（元の設定は「" + *keptUnder +
               "」として残してあります）。";
    }
    return "設定を読み込めなかったため、既定の設定で起動しました（元の設定ファイルはそのまま残してあります）"
           "。";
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
