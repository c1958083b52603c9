#include "platform/fake/fake_speech_recognizer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "core/async/manual_executor.h"
#include "core/async/spawn.h"

namespace nupo::fake {
namespace {

using std::chrono::seconds;
using ::testing::ElementsAre;

Task<std::vector<SpeechTranscriptionResult>> readAll(std::shared_ptr<SpeechTranscription> transcription) {
    std::vector<SpeechTranscriptionResult> results;
    while (auto result = co_await transcription->nextResult()) results.push_back(*result);
    co_return results;
}

class FakeSpeechRecognizerTest : public ::testing::Test {
protected:
    std::shared_ptr<SpeechTranscription> start() {
        SpeechTranscriptionRequest request{"/a.wav", SpeechLanguage{"ja"}, {}};
        return executor.runUntilComplete(engine.startTranscription(request));
    }

    ManualExecutor executor;
    FakeSpeechRecognizer engine;
};

TEST_F(FakeSpeechRecognizerTest, DeliversResultsOnTheirTimelineAndEndsAfterTheLast) {
    engine.analysisDuration = seconds(2);
    engine.results = {{seconds(3), {"c", true}}, {seconds(1), {"a", true}}};
    auto reader = spawn(executor, readAll(start()));
    executor.advance(seconds(2));
    EXPECT_FALSE(reader.done());
    executor.advance(seconds(1));
    ASSERT_TRUE(reader.done());
    EXPECT_THAT(reader.result(),
                ElementsAre(SpeechTranscriptionResult{"a", true}, SpeechTranscriptionResult{"c", true}));
    EXPECT_EQ(engine.analysesRunning, 0);
}

TEST_F(FakeSpeechRecognizerTest, CancelDropsWhatIsLeftAndEndsTheSequence) {
    engine.analysisHangs = true;
    engine.results = {{seconds(1), {"a", true}}, {seconds(5), {"b", true}}};
    auto transcription = start();
    auto reader = spawn(executor, readAll(transcription));
    executor.advance(seconds(2));
    EXPECT_EQ(engine.analysesRunning, 1);
    transcription->cancel();
    executor.runUntilIdle();
    ASSERT_TRUE(reader.done());
    EXPECT_THAT(reader.result(), ElementsAre(SpeechTranscriptionResult{"a", true}));
    EXPECT_EQ(engine.analysesRunning, 0);
    EXPECT_EQ(engine.cancelCalls, 1);
}

TEST_F(FakeSpeechRecognizerTest, LanguagesAreReportedByTheirCode) {
    engine.supportedIdentifiers = {"ja-JP", "ja", "en_US"};
    engine.installedIdentifiers = {"en-US"};
    EXPECT_THAT(executor.runUntilComplete(engine.supportedLanguages()),
                ElementsAre(SpeechLanguage{"ja"}, SpeechLanguage{"en"}));
    EXPECT_EQ(executor.runUntilComplete(engine.modelState(SpeechLanguage{"en"})),
              SpeechModelState::installed);
    EXPECT_EQ(executor.runUntilComplete(engine.modelState(SpeechLanguage{"ja"})),
              SpeechModelState::notInstalled);
}

TEST_F(FakeSpeechRecognizerTest, InstallationReportsProgressAndIsInstallingMeanwhile) {
    engine.installDuration = seconds(3);
    engine.installProgress = {{10, 100}, {60, 100}};
    std::vector<double> fractions;
    auto install =
        spawn(executor, engine.installModel(SpeechLanguage{"ja"}, [&](const SpeechModelInstallProgress& p) {
            fractions.push_back(p.fraction());
        }));
    executor.advance(seconds(1));
    EXPECT_EQ(executor.runUntilComplete(engine.modelState(SpeechLanguage{"ja"})),
              SpeechModelState::installing);
    executor.advance(seconds(2));
    ASSERT_TRUE(install.done());
    EXPECT_THAT(fractions, ElementsAre(0.1, 0.6));
    EXPECT_EQ(executor.runUntilComplete(engine.modelState(SpeechLanguage{"ja"})),
              SpeechModelState::installed);
}

}  // namespace
}  // namespace nupo::fake
