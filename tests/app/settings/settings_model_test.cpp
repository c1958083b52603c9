// Settings write-through, the start-sound preview and observation.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/settings/settings_model_fixture.h"

namespace nupo::testing {
namespace {

using Field = SettingsModelField;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct SettingsEdit {
    const char* name;
    std::function<void(AppSettings&)> edit;
};

class SettingsWriteThroughTest : public SettingsModelTest,
                                 public ::testing::WithParamInterface<SettingsEdit> {};

TEST_P(SettingsWriteThroughTest, EachChangeIsSavedThenHandedOn) {
    SettingsModel& m = makeModel();
    AppSettings changed = m.settings();
    GetParam().edit(changed);
    ASSERT_NE(changed, AppSettings{});
    m.setSettings(changed);
    EXPECT_THAT(settingsChanges, IsEmpty());  // nothing is applied before the window says so

    keyValues.setData("unrelated", "x");
    m.applySettingsChange();
    ASSERT_TRUE(keyValues.contents().contains(std::string(AppSettings::storageKey)));
    EXPECT_EQ(AppSettings::decode(keyValues.contents().at(std::string(AppSettings::storageKey))), changed);
    EXPECT_EQ(AppSettings::load(keyValues), changed);
    EXPECT_THAT(settingsChanges, ElementsAre(changed));
}

INSTANTIATE_TEST_SUITE_P(
    Fields, SettingsWriteThroughTest,
    ::testing::Values(
        SettingsEdit{"TriggerKey", [](AppSettings& s) { s.triggerKey = TriggerKey::functionKey; }},
        SettingsEdit{"LanguagePreset", [](AppSettings& s) { s.languagePreset = LanguagePreset::english; }},
        SettingsEdit{"EnablePolish", [](AppSettings& s) { s.enablePolish = false; }},
        SettingsEdit{"PlayStartSound", [](AppSettings& s) { s.playStartSound = false; }},
        SettingsEdit{"RestoreClipboard", [](AppSettings& s) { s.restoreClipboard = false; }},
        SettingsEdit{"KanjiReading", [](AppSettings& s) { s.enableKanjiReadingReplacement = true; }},
        // Nothing is clamped here.
        SettingsEdit{"MinRecordingSeconds", [](AppSettings& s) { s.minRecordingSeconds = -3.5; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsModelTest, AStoreThatFailsToSaveStillHandsTheSettingsOn) {
    SettingsModel& m = makeModel();
    keyValues.fail(fake::FakeKeyValueStore::Operation::write);
    AppSettings changed;
    changed.playStartSound = false;
    m.setSettings(changed);
    m.applySettingsChange();
    EXPECT_THAT(settingsChanges, ElementsAre(changed));
}

TEST_F(SettingsModelTest, ConstructionTakesTheSettingsAndTabAndWritesNothing) {
    AppSettings settings;
    settings.triggerKey = TriggerKey::rightOption;
    SettingsModel& m = makeModel(settings, SettingsTab::dictionary);
    EXPECT_EQ(m.settings(), settings);
    EXPECT_EQ(m.selectedTab(), SettingsTab::dictionary);
    EXPECT_THAT(keyValues.effects(), IsEmpty());
    EXPECT_THAT(settingsChanges, IsEmpty());
}

TEST_F(SettingsModelTest, PreviewPlaysTheStartSoundOnceEachTime) {
    SettingsModel& m = makeModel();
    m.previewStartSound();
    m.previewStartSound();
    EXPECT_EQ(previews, 2);
}

TEST_F(SettingsModelTest, ObserversHearEachRealChangeOnce) {
    editOutside("Foo\n");
    SettingsModel& m = makeModel();
    std::vector<Field> heard;
    Registration observing = m.observe([&](Field field) { heard.push_back(field); });

    m.setSelectedTab(SettingsTab::dictionary);
    m.setSelectedTab(SettingsTab::dictionary);
    AppSettings changed = m.settings();
    changed.enablePolish = false;
    m.setSettings(changed);
    m.setSettings(changed);
    m.setQuickTermInput("x");
    EXPECT_THAT(heard, ElementsAre(Field::selectedTab, Field::settings, Field::quickTermInput));

    heard.clear();
    m.setDictionaryRawText("Foo\nBar\n");
    m.setDictionaryRawText("Foo\nBar\nBaz\n");
    m.setDictionaryRawText("Foo\n");
    EXPECT_THAT(heard, ElementsAre(Field::dictionaryRawText, Field::hasUnsavedDictionaryChanges,
                                   Field::dictionaryRawText, Field::dictionaryRawText,
                                   Field::hasUnsavedDictionaryChanges));

    m.setDictionaryRawText("Foo\nBar\n");
    heard.clear();
    m.saveDictionary();
    EXPECT_THAT(heard, ElementsAre(Field::dictionaryEntryCount, Field::hasUnsavedDictionaryChanges,
                                   Field::dictionaryStatusMessage));
    EXPECT_FALSE(m.hasUnsavedDictionaryChanges());

    heard.clear();
    accessibility.setTrusted(false);
    workspace.setRunningApplicationCount("dev.nupo.app", 1);
    m.refreshQuickStatuses();
    m.refreshQuickStatuses();
    EXPECT_THAT(heard, ElementsAre(Field::accessibilityAuthorized, Field::isCloudNupoRunning));

    heard.clear();
    speechModels.status.englishSupported = true;
    m.refreshAllStatuses();
    executor.runUntilIdle();
    EXPECT_THAT(heard, ElementsAre(Field::speechStatus));

    observing.reset();
    m.setSelectedTab(SettingsTab::general);
    EXPECT_THAT(heard, ElementsAre(Field::speechStatus));
}

TEST_F(SettingsModelTest, TheEditorTextIsInPlaceWhenObserversHearOfIt) {
    SettingsModel& m = makeModel();
    m.setDictionaryRawText("Foo\n");
    std::vector<bool> unsavedWhenTold;
    Registration observing = m.observe([&](Field field) {
        if (field == Field::dictionaryRawText) unsavedWhenTold.push_back(m.hasUnsavedDictionaryChanges());
    });
    editOutside("Bar\n");
    m.reloadDictionary(true);
    EXPECT_THAT(unsavedWhenTold, ElementsAre(false));
}

TEST_F(SettingsModelTest, AnObserverRemovedWhileOthersAreToldIsNotCalledAndRegistrationsMayOutliveTheModel) {
    SettingsModel& m = makeModel();
    std::vector<std::string> calls;
    Registration second;
    Registration first = m.observe([&](Field) {
        calls.push_back("first");
        second.reset();
    });
    second = m.observe([&](Field) { calls.push_back("second"); });
    Registration third = m.observe([&](Field) { calls.push_back("third"); });
    m.setQuickTermInput("a");
    EXPECT_THAT(calls, ElementsAre("first", "third"));

    model.reset();
    first.reset();
    third.reset();
}

}  // namespace
}  // namespace nupo::testing
