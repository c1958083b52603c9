// The two adapters plugged into the dictation pipeline, on fake engines.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "app/language_model/local_model_polisher.h"
#include "app/speech/local_speech_transcriber.h"
#include "core/async/manual_executor.h"
#include "core/async/spawn.h"
#include "core/dictionary/mecab_tokenizer.h"
#include "core/pipeline/dictation_pipeline.h"
#include "platform/fake/fake_language_model.h"
#include "platform/fake/fake_speech_recognizer.h"

namespace nupo {
namespace {

using std::chrono::seconds;

class AdaptersInPipelineTest : public ::testing::Test {
protected:
    AdaptersInPipelineTest() {
        speech.supportedIdentifiers = {"ja-JP", "en-US"};
        speech.installedIdentifiers = {"ja-JP"};
        model.setAvailability(EngineAvailability::available());
    }

    ManualExecutor executor;
    fake::FakeSpeechRecognizer speech;
    fake::FakeLanguageModel model;
    DictationPipeline pipeline{std::make_shared<LocalSpeechTranscriber>(speech),
                               std::make_shared<LocalModelPolisher>(model),
                               std::make_shared<const MecabTokenizer>()};
    const std::vector<DictionaryEntry> entries{{"nupo 2", "ぬぽ"}};
};

TEST_F(AdaptersInPipelineTest, EnglishModeTranslatesTheRecognisedJapanese) {
    speech.results = {{seconds(1), {"えーと、ぬぽのテストです。", true}}};
    model.replies = {fake::FakeModelReply::answer("This is a test of nupo 2.")};
    const DictationOutcome outcome = executor.runUntilComplete(
        pipeline.execute("/tmp/rec.m4a", DictationMode::english, AppSettings{}, entries));
    EXPECT_EQ(outcome.rawText, "えーと、ぬぽのテストです。");
    EXPECT_EQ(outcome.finalText, "This is a test of nupo 2.");
    EXPECT_TRUE(outcome.wasPolished);
    ASSERT_EQ(speech.requests.size(), 1u);
    EXPECT_FALSE(speech.requests[0].hints.empty());  // the dictionary became hints
}

TEST_F(AdaptersInPipelineTest, RecognitionTimeoutReachesTheCallerWithItsMessage) {
    speech.analysisHangs = true;
    auto handle =
        spawn(executor, pipeline.execute("/tmp/rec.m4a", DictationMode::normal, AppSettings{}, entries));
    executor.advance(seconds(45));
    executor.runUntilNothingScheduled();
    ASSERT_TRUE(handle.done());
    try {
        handle.result();
        FAIL() << "expected a time-out";
    } catch (const LocalDictationError& error) {
        EXPECT_EQ(error.message(), "文字起こしが時間内に完了しませんでした");
    }
}

TEST_F(AdaptersInPipelineTest, UninstalledEnglishModelIsReportedInJapanese) {
    AppSettings settings;
    settings.languagePreset = LanguagePreset::english;
    try {
        executor.runUntilComplete(pipeline.execute("/tmp/rec.m4a", DictationMode::normal, settings, entries));
        FAIL() << "expected an error";
    } catch (const LocalDictationError& error) {
        EXPECT_EQ(error.message(),
                  "英語のオフライン音声認識モデルが未導入です。設定画面の「権限・AI "
                  "状態」からダウンロードしてください。");
    }
}

}  // namespace
}  // namespace nupo
