#include "core/model/app_settings.h"

#include <cmath>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/fake/fake_key_value_store.h"

namespace nupo {
namespace {

using nlohmann::json;

const std::string kCurrent(AppSettings::storageKey);
const std::string kLegacy(AppSettings::legacyStorageKey);
// 2026-12-18 12:00:00 UTC, and the key an unusable current document is moved to then.
const std::chrono::system_clock::time_point kNoon = std::chrono::system_clock::from_time_t(1797595200);
const std::string kAside = kCurrent + ".unreadable-20261218T120000Z";

using Operation = fake::FakeKeyValueStore::Operation;

AppSettings withPreset(LanguagePreset preset) {
    AppSettings settings;
    settings.languagePreset = preset;
    return settings;
}

TEST(AppSettingsTest, DefaultsAndMemberwiseConstruction) {
    AppSettings defaults;
    EXPECT_EQ(defaults.triggerKey, TriggerKey::rightCommand);
    EXPECT_EQ(defaults.languagePreset, LanguagePreset::japanese);
    EXPECT_TRUE(defaults.enablePolish);
    EXPECT_TRUE(defaults.playStartSound);
    EXPECT_TRUE(defaults.restoreClipboard);
    EXPECT_FALSE(defaults.enableKanjiReadingReplacement);
    EXPECT_EQ(defaults.minRecordingSeconds, 0.35);

    AppSettings custom{TriggerKey::functionKey, LanguagePreset::english, false, false, false, true, 1.25};
    EXPECT_NE(custom, defaults);
    EXPECT_EQ(custom, (AppSettings{TriggerKey::functionKey, LanguagePreset::english, false, false, false,
                                   true, 1.25}));
}

TEST(AppSettingsTest, EncodesAllSevenKeys) {
    auto document = AppSettings{}.toJson();
    ASSERT_TRUE(document);
    EXPECT_EQ(*document, json::parse(R"({
        "triggerKey": "rightCommand", "languagePreset": "japanese", "enablePolish": true,
        "playStartSound": true, "restoreClipboard": true,
        "enableKanjiReadingReplacement": false, "minRecordingSeconds": 0.35})"));
    EXPECT_NE(AppSettings{}.encode()->find("\"minRecordingSeconds\":0.35"), std::string::npos);
}

TEST(AppSettingsTest, ReadableDocuments) {
    struct Row {
        const char* document;
        AppSettings expected;
    };
    AppSettings leftAlone;
    leftAlone.enablePolish = false;
    AppSettings integral;
    integral.minRecordingSeconds = 1.0;
    AppSettings everything{TriggerKey::rightOption, LanguagePreset::english, false, false, false, true, 0.1};
    const std::vector<Row> rows = {
        {"{}", AppSettings{}},
        {R"({"languagePreset":"english"})", withPreset(LanguagePreset::english)},
        {R"({"triggerKey":null})", AppSettings{}},
        {R"({"triggerKey":null,"languagePreset":null,"enablePolish":null,"playStartSound":null,
             "restoreClipboard":null,"enableKanjiReadingReplacement":null,"minRecordingSeconds":null})",
         AppSettings{}},
        {R"({"enablePolish":false,"somethingNew":[1,2],"triggerkey":"nonsense"})", leftAlone},
        {R"({"minRecordingSeconds":1})", integral},
        {R"({"triggerKey":"rightOption","languagePreset":"english","enablePolish":false,
             "playStartSound":false,"restoreClipboard":false,"enableKanjiReadingReplacement":true,
             "minRecordingSeconds":0.1})",
         everything},
        {" \n{\"languagePreset\" : \"english\"}\n", withPreset(LanguagePreset::english)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.document);
        EXPECT_EQ(AppSettings::decode(row.document), row.expected);
    }
}

TEST(AppSettingsTest, UnreadableDocuments) {
    const std::vector<std::string> documents = {
        // Wrong types are not converted.
        R"({"minRecordingSeconds":"0.5","languagePreset":"english"})",
        R"({"minRecordingSeconds":true})",
        R"({"enablePolish":1})",
        R"({"enablePolish":"true"})",
        R"({"playStartSound":0})",
        R"({"restoreClipboard":[]})",
        R"({"enableKanjiReadingReplacement":{}})",
        R"({"triggerKey":0})",
        R"({"languagePreset":true})",
        // Texts that name no case.
        R"({"triggerKey":"leftCommand"})",
        R"({"triggerKey":"RightCommand"})",
        R"({"languagePreset":""})",
        R"({"languagePreset":"Japanese"})",
        // Not a JSON object.
        "",
        "null",
        "[]",
        R"("settings")",
        "{",
        R"({"languagePreset":"english"} trailing)",
        R"({"minRecordingSeconds":NaN})",
        R"({"minRecordingSeconds":1e400})",
        // Not UTF-8.
        "{\"languagePreset\":\"english\",\"x\":\"\xff\"}",
        "{\"x\xC3\":1}",
    };
    for (const std::string& document : documents) {
        SCOPED_TRACE(document);
        EXPECT_EQ(AppSettings::decode(document), std::nullopt);
    }
}

TEST(AppSettingsTest, SaveThenLoadIsExact) {
    std::vector<AppSettings> records = {AppSettings{}};
    for (double seconds : {0.35, 0.1, 1.0 / 3.0, 0.0, -0.0, -2.5, 5e-324, 1e300, 12345.678901234567}) {
        AppSettings record{
            TriggerKey::functionKey, LanguagePreset::english, false, true, false, true, seconds};
        records.push_back(record);
    }
    for (const AppSettings& record : records) {
        SCOPED_TRACE(record.minRecordingSeconds);
        fake::FakeKeyValueStore store;
        record.save(store);
        AppSettings loaded = AppSettings::load(store);
        EXPECT_EQ(loaded, record);
        EXPECT_EQ(std::signbit(loaded.minRecordingSeconds), std::signbit(record.minRecordingSeconds));
    }
}

TEST(AppSettingsTest, NonFiniteRecordIsNotStored) {
    for (double seconds :
         {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        fake::FakeKeyValueStore store;
        AppSettings{}.save(store);
        std::string before = *store.data(kCurrent);
        AppSettings record;
        record.minRecordingSeconds = seconds;
        EXPECT_EQ(record.encode(), std::nullopt);
        record.save(store);
        EXPECT_EQ(store.data(kCurrent), before);
    }
}

TEST(AppSettingsLoadTest, EmptyStoreGivesDefaultsAndWritesNothing) {
    fake::FakeKeyValueStore store;
    EXPECT_EQ(AppSettings::load(store), AppSettings{});
    EXPECT_TRUE(store.contents().empty());
}

TEST(AppSettingsLoadTest, UnusableCurrentWithoutLegacyGivesDefaultsAndKeepsTheBytesAside) {
    fake::FakeKeyValueStore store;
    const std::string bytes = R"({"minRecordingSeconds":"0.5","languagePreset":"english"})";
    store.setData(kCurrent, bytes);
    const SettingsLoadReport report = AppSettings::loadReporting(store, kNoon);
    EXPECT_EQ(report.settings, AppSettings{});
    ASSERT_TRUE(report.problem.has_value());
    EXPECT_EQ(report.problem->keptUnder, kAside);
    EXPECT_EQ(store.data(kAside), bytes);
    EXPECT_EQ(store.contents().count(kCurrent), 0u);
    // The next save cannot destroy the user's document any more.
    withPreset(LanguagePreset::english).save(store);
    EXPECT_EQ(store.data(kAside), bytes);
    // Told once: the next start finds a readable document.
    EXPECT_FALSE(AppSettings::loadReporting(store, kNoon).problem.has_value());
}

TEST(AppSettingsLoadTest, WhatHappensToACurrentDocumentThatCannotBeUsed) {
    const std::string legacy = R"({"triggerKey":"functionKey"})";
    AppSettings fromLegacy;
    fromLegacy.triggerKey = TriggerKey::functionKey;
    struct Row {
        const char* name;
        bool readFails;
        bool moveFails;
        bool asideTaken;  // a copy kept earlier in the same second
        bool withLegacy;
        std::optional<std::string> keptUnder;
        AppSettings expected;
    };
    const std::vector<Row> rows = {
        {"read error, moved aside", true, false, false, false, kAside, AppSettings{}},
        {"read error, then legacy migrates over the freed key", true, false, false, true, kAside, fromLegacy},
        {"garbage, an earlier copy keeps its name", false, false, true, false, std::string(kAside) + "-2",
         AppSettings{}},
        {"cannot be moved: nothing is written over it", true, true, false, true, std::nullopt, fromLegacy},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fake::FakeKeyValueStore store;
        const std::string original = row.readFails ? R"({"languagePreset":"english"})" : "\x01garbage";
        store.setData(kCurrent, original);
        if (row.withLegacy) store.setData(kLegacy, legacy);
        if (row.asideTaken) store.setData(kAside, "earlier");
        if (row.readFails) store.fail(Operation::read, kCurrent);
        if (row.moveFails) store.fail(Operation::move);

        const SettingsLoadReport report = AppSettings::loadReporting(store, kNoon);
        EXPECT_EQ(report.settings, row.expected);
        ASSERT_TRUE(report.problem.has_value());
        EXPECT_FALSE(report.problem->reason.empty());
        EXPECT_EQ(report.problem->keptUnder, row.keptUnder);
        EXPECT_THAT(report.problem->notice(),
                    ::testing::StartsWith("設定を読み込めなかったため、既定の設定で起動しました"));
        if (row.keptUnder) {
            EXPECT_EQ(store.contents().at(*row.keptUnder), original);
            EXPECT_THAT(report.problem->notice(), ::testing::HasSubstr(*row.keptUnder));
        } else {
            EXPECT_EQ(store.contents().at(kCurrent), original);
        }
        if (row.asideTaken) {
            EXPECT_EQ(store.contents().at(kAside), "earlier");
        }
        if (row.withLegacy) {
            EXPECT_EQ(store.contents().at(kLegacy), legacy);
        }
    }
}

TEST(AppSettingsLoadTest, ReadableCurrentWins) {
    fake::FakeKeyValueStore store;
    store.setData(kCurrent, R"({"languagePreset":"english"})");
    store.setData(kLegacy, R"({"triggerKey":"functionKey"})");
    EXPECT_EQ(AppSettings::load(store), withPreset(LanguagePreset::english));
    EXPECT_EQ(store.data(kLegacy), R"({"triggerKey":"functionKey"})");
}

TEST(AppSettingsLoadTest, LegacyDocumentIsCopiedByteForByte) {
    // Odd spacing, an unknown key and a missing key must all survive the copy.
    const std::string legacy = "{ \"triggerKey\" : \"rightOption\",\n \"legacyOnly\": 1 }";
    AppSettings expected;
    expected.triggerKey = TriggerKey::rightOption;

    struct Row {
        const char* name;
        std::optional<std::string> current;
    };
    const std::vector<Row> rows = {
        {"no current value", std::nullopt},
        {"current is not JSON", std::string("\x01garbage")},
        {"current has a wrong type", std::string(R"({"enablePolish":"no"})")},
        {"current is not UTF-8", std::string("{\"a\":\"\xC0\xAF\"}")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fake::FakeKeyValueStore store;
        store.setData(kLegacy, legacy);
        if (row.current) store.setData(kCurrent, *row.current);

        EXPECT_EQ(AppSettings::load(store), expected);
        EXPECT_EQ(store.data(kCurrent), legacy);
        EXPECT_EQ(store.data(kLegacy), legacy);

        // The second load reads the current key: changing the legacy value has no effect.
        store.setData(kLegacy, R"({"triggerKey":"functionKey"})");
        EXPECT_EQ(AppSettings::load(store), expected);
    }
}

TEST(AppSettingsLoadTest, UnreadableLegacyIsNeverWritten) {
    fake::FakeKeyValueStore store;
    store.setData(kLegacy, R"({"triggerKey":"leftCommand","languagePreset":"english"})");
    const SettingsLoadReport report = AppSettings::loadReporting(store, kNoon);
    EXPECT_EQ(report.settings, AppSettings{});
    EXPECT_FALSE(report.problem.has_value());
    EXPECT_EQ(store.contents().size(), 1u);
}

TEST(AppSettingsLoadTest, ReadAndWriteFailuresNeverEscape) {
    fake::FakeKeyValueStore store;
    store.setData(kLegacy, R"({"languagePreset":"english"})");
    store.fail(Operation::write, std::nullopt, std::make_error_code(std::errc::no_space_on_device));
    EXPECT_EQ(AppSettings::load(store), withPreset(LanguagePreset::english));
    EXPECT_EQ(store.contents().count(kCurrent), 0u);

    store.fail(Operation::read, kCurrent);
    store.fail(Operation::read, kLegacy);
    EXPECT_EQ(AppSettings::load(store), AppSettings{});
    EXPECT_NO_THROW(withPreset(LanguagePreset::english).save(store));
}

TEST(AppSettingsSaveTest, ReplacesWhateverWasStored) {
    fake::FakeKeyValueStore store;
    store.setData(kCurrent, "garbage");
    store.setData(kLegacy, R"({"triggerKey":"functionKey"})");
    withPreset(LanguagePreset::english).save(store);
    EXPECT_EQ(json::parse(*store.data(kCurrent)), *withPreset(LanguagePreset::english).toJson());
    EXPECT_EQ(store.data(kLegacy), R"({"triggerKey":"functionKey"})");
    EXPECT_EQ(AppSettings::load(store), withPreset(LanguagePreset::english));
}

}  // namespace
}  // namespace nupo
