#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "core/model/app_phase.h"
#include "core/model/dictation_mode.h"
#include "core/model/language_model_availability.h"
#include "core/model/language_preset.h"
#include "core/model/speech_model_status.h"
#include "core/model/trigger_key.h"

namespace nupo {
namespace {

TEST(TriggerKeyTest, CasesInOrderWithTheirTexts) {
    struct Row {
        TriggerKey key;
        std::string_view raw;
        std::uint16_t code;
        std::string_view display;
        std::string_view shortLabel;
    };
    const std::vector<Row> rows = {
        {TriggerKey::rightCommand, "rightCommand", 54, "右 Super キー長押し（おすすめ）", "右 Super"},
        {TriggerKey::rightOption, "rightOption", 61, "右 Alt キー長押し", "右 Alt"},
        {TriggerKey::functionKey, "functionKey", 63, "右 Ctrl キー長押し", "右 Ctrl"},
    };
    auto all = allCases<TriggerKey>();
    ASSERT_EQ(all.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(all[i], row.key);
        EXPECT_EQ(rawValue(row.key), row.raw);
        EXPECT_EQ(id(row.key), row.raw);
        EXPECT_EQ(keyCode(row.key), row.code);
        EXPECT_EQ(displayName(row.key), row.display);
        EXPECT_EQ(shortName(row.key), row.shortLabel);
        EXPECT_EQ(fromRawValue<TriggerKey>(row.raw), row.key);
    }
}

TEST(LanguagePresetTest, CasesInOrderWithTheirTexts) {
    struct Row {
        LanguagePreset preset;
        std::string_view raw;
        std::string_view display;
        std::string_view locale;
    };
    const std::vector<Row> rows = {
        {LanguagePreset::japanese, "japanese", "日本語（おすすめ）", "ja-JP"},
        {LanguagePreset::english, "english", "英語", "en-US"},
    };
    auto all = allCases<LanguagePreset>();
    ASSERT_EQ(all.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(all[i], row.preset);
        EXPECT_EQ(rawValue(row.preset), row.raw);
        EXPECT_EQ(id(row.preset), row.raw);
        EXPECT_EQ(displayName(row.preset), row.display);
        EXPECT_EQ(localeIdentifier(row.preset), row.locale);
        EXPECT_EQ(fromRawValue<LanguagePreset>(row.raw), row.preset);
    }
}

TEST(DictationModeTest, RawValues) {
    EXPECT_EQ(rawValue(DictationMode::normal), "normal");
    EXPECT_EQ(rawValue(DictationMode::english), "english");
    EXPECT_EQ(fromRawValue<DictationMode>("normal"), DictationMode::normal);
    EXPECT_EQ(fromRawValue<DictationMode>("english"), DictationMode::english);
    ASSERT_EQ(allCases<DictationMode>().size(), 2u);
}

TEST(RawValueTest, AnythingButAnExactCaseNameIsRejected) {
    const std::vector<std::string_view> texts = {
        "",
        "RightCommand",
        "rightcommand",
        " rightCommand",
        "rightCommand ",
        "leftCommand",
        "Japanese",
        "JAPANESE",
        "japanese\n",
        "Normal",
        "English",
        std::string_view("normal\0", 7),
    };
    for (std::string_view text : texts) {
        SCOPED_TRACE(std::string(text));
        EXPECT_EQ(fromRawValue<TriggerKey>(text), std::nullopt);
        EXPECT_EQ(fromRawValue<LanguagePreset>(text), std::nullopt);
        EXPECT_EQ(fromRawValue<DictationMode>(text), std::nullopt);
    }
}

TEST(RawValueTest, EnumerationsAreHashable) {
    std::unordered_set<TriggerKey> keys(allCases<TriggerKey>().begin(), allCases<TriggerKey>().end());
    std::unordered_set<LanguagePreset> presets{LanguagePreset::japanese, LanguagePreset::english,
                                               LanguagePreset::japanese};
    std::unordered_set<DictationMode> modes{DictationMode::normal, DictationMode::english};
    EXPECT_EQ(keys.size(), 3u);
    EXPECT_EQ(presets.size(), 2u);
    EXPECT_EQ(modes.size(), 2u);
    EXPECT_TRUE(keys.contains(TriggerKey::functionKey));
}

TEST(AppPhaseTest, DefaultIsIdle) {
    EXPECT_TRUE(std::holds_alternative<phase::Idle>(AppPhase{}));
    EXPECT_EQ(AppPhase{}, AppPhase{phase::Idle{}});
}

TEST(AppPhaseTest, EqualityComparesCaseAndEveryValue) {
    using M = DictationMode;
    struct Row {
        const char* name;
        AppPhase a;
        AppPhase b;
        bool equal;
    };
    const std::vector<Row> rows = {
        {"same recording", phase::Recording{1.5, 0.25f, M::normal}, phase::Recording{1.5, 0.25f, M::normal},
         true},
        {"level differs", phase::Recording{1.5, 0.25f, M::normal}, phase::Recording{1.5, 0.26f, M::normal},
         false},
        {"elapsed differs", phase::Recording{1.5, 0.25f, M::normal}, phase::Recording{1.6, 0.25f, M::normal},
         false},
        {"mode differs", phase::Recording{1.5, 0.25f, M::normal}, phase::Recording{1.5, 0.25f, M::english},
         false},
        {"signed zeros are numerically equal", phase::Recording{0.0, 0.0f, M::normal},
         phase::Recording{-0.0, -0.0f, M::normal}, true},
        {"transcribing vs polishing", phase::Transcribing{M::english}, phase::Polishing{M::english}, false},
        {"transcribing modes", phase::Transcribing{M::english}, phase::Transcribing{M::normal}, false},
        {"done texts", phase::Done{"完了"}, phase::Done{"完了"}, true},
        {"done vs error same text", phase::Done{"x"}, phase::Error{"x"}, false},
        {"error texts differ", phase::Error{"a"}, phase::Error{"b"}, false},
        {"idle", phase::Idle{}, phase::Idle{}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.a == row.b, row.equal);
    }
}

TEST(LanguageModelAvailabilityTest, DescriptionsAndAvailability) {
    struct Row {
        LanguageModelAvailability value;
        std::string description;
        bool available;
    };
    const std::vector<Row> rows = {
        {availability::Available{}, "利用可能（ローカル AI が準備できています）", true},
        {availability::DeviceNotEligible{},
         "この PC はローカル言語モデルに対応していません（言語モデルを動かせるだけのメモリを搭載した PC "
         "が必要です）。",
         false},
        {availability::NotEnabled{},
         "ローカル言語モデルがオフになっています。llama-server や Ollama "
         "などのローカル言語モデルのサーバーを起動してからもう一度お試しください。",
         false},
        {availability::ModelNotReady{},
         "ローカル言語モデルを準備中です。しばらく待ってからもう一度お試しください。", false},
        {availability::Unavailable{""}, "ローカル AI を利用できません。", false},
        {availability::Unavailable{"不明なエラー"}, "ローカル AI を利用できません（不明なエラー）。", false},
        // The reason is taken as it is: no trimming, no added space.
        {availability::Unavailable{" x "}, "ローカル AI を利用できません（ x ）。", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.description);
        EXPECT_EQ(statusDescription(row.value), row.description);
        EXPECT_EQ(isAvailable(row.value), row.available);
    }
    EXPECT_NE(LanguageModelAvailability{availability::Unavailable{"a"}},
              LanguageModelAvailability{availability::Unavailable{"b"}});
}

TEST(SpeechModelStatusTest, PerLanguageFlags) {
    EXPECT_EQ(SpeechModelStatus{}, (SpeechModelStatus{false, false, false, false}));
    SpeechModelStatus status{true, false, false, true};
    EXPECT_TRUE(status.isInstalled(LanguagePreset::japanese));
    EXPECT_FALSE(status.isInstalled(LanguagePreset::english));
    EXPECT_FALSE(status.isSupported(LanguagePreset::japanese));
    EXPECT_TRUE(status.isSupported(LanguagePreset::english));
    EXPECT_NE(status, (SpeechModelStatus{true, false, true, true}));
}

}  // namespace
}  // namespace nupo
