#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/async/manual_executor.h"
#include "core/async/sleep.h"
#include "core/async/spawn.h"
#include "platform/fake/async_signal.h"
#include "platform/fake/fake_language_model.h"
#include "platform/fake/fake_speech_recognizer.h"

namespace nupo::fake {
namespace {

using std::chrono::seconds;
using ::testing::ElementsAre;

Task<int> waitThenReturn(AsyncSignal& signal, int value) {
    co_await signal.wait();
    co_return value;
}

TEST(AsyncSignalTest, WaitersResumeOnNotifyAndCancellationEndsAWait) {
    ManualExecutor executor;
    AsyncSignal signal;
    auto first = spawn(executor, waitThenReturn(signal, 1));
    auto second = spawn(executor, waitThenReturn(signal, 2));
    executor.runUntilIdle();
    EXPECT_EQ(signal.waiterCount(), 2u);

    second.cancel();
    executor.runUntilIdle();
    EXPECT_THROW(second.result(), CancellationError);
    EXPECT_FALSE(first.done());

    signal.notifyAll();
    executor.runUntilIdle();
    EXPECT_EQ(first.result(), 1);
}

Task<std::vector<SpeechTranscriptionResult>> readAll(std::shared_ptr<SpeechTranscriptionModule> module) {
    std::vector<SpeechTranscriptionResult> results;
    while (auto result = co_await module->nextResult()) results.push_back(*result);
    co_return results;
}

TEST(FakeSpeechRecognizerTest, DeliversResultsOnItsTimelineAndEndsOnFinalize) {
    ManualExecutor executor;
    FakeSpeechRecognizer engine;
    engine.analysisDuration = seconds(2);
    engine.results = {{seconds(3), {"c", true}}, {seconds(1), {"a", true}}};
    auto module = engine.makeTranscriptionModule(SpeechLocale{"ja-JP"}, SpeechTranscriberPreset::transcription);
    auto analyzer = engine.makeAnalyzer({module}, {});
    auto reader = spawn(executor, readAll(module));
    auto analysis = spawn(executor, analyzer->analyzeSequence(engine.openAudioFile("/a.m4a")));
    executor.advance(seconds(1));
    EXPECT_FALSE(reader.done());
    executor.advance(seconds(1));
    ASSERT_TRUE(analysis.done());
    EXPECT_EQ(analysis.result(), engine.lastSampleTime);

    auto finalize = spawn(executor, analyzer->finalizeAndFinish(seconds(2)));
    executor.runUntilIdle();
    ASSERT_TRUE(reader.done());
    EXPECT_THAT(reader.result(), ElementsAre(SpeechTranscriptionResult{"a", true}, SpeechTranscriptionResult{"c", true}));
}

TEST(FakeSpeechRecognizerTest, CancelAndFinishNowDropsWhatIsLeft) {
    ManualExecutor executor;
    FakeSpeechRecognizer engine;
    engine.analysisHangs = true;
    engine.results = {{seconds(1), {"a", true}}, {seconds(5), {"b", true}}};
    auto module = engine.makeTranscriptionModule(SpeechLocale{"ja-JP"}, SpeechTranscriberPreset::transcription);
    auto analyzer = engine.makeAnalyzer({module}, {});
    auto reader = spawn(executor, readAll(module));
    auto analysis = spawn(executor, analyzer->analyzeSequence(engine.openAudioFile("/a.m4a")));
    executor.advance(seconds(2));
    analysis.cancel();  // before the second result
    executor.runUntilIdle();
    EXPECT_EQ(engine.analysisCancellations, 1);
    EXPECT_FALSE(reader.done());

    auto stop = spawn(executor, analyzer->cancelAndFinishNow());
    executor.runUntilIdle();
    ASSERT_TRUE(reader.done());
    EXPECT_THAT(reader.result(), ElementsAre(SpeechTranscriptionResult{"a", true}));
}

TEST(FakeSpeechRecognizerTest, IdentifiersMatchIgnoringCaseAndSeparator) {
    EXPECT_TRUE(FakeSpeechRecognizer::equivalentIdentifiers("ja-JP", "ja_jp"));
    EXPECT_FALSE(FakeSpeechRecognizer::equivalentIdentifiers("ja-JP", "ja"));
}

TEST(FakeLanguageModelTest, AnswersInOrderThenEchoesAndRecordsRequests) {
    ManualExecutor executor;
    FakeLanguageModel model;
    model.replies = {FakeModelReply::answer("first", seconds(2)),
                     FakeModelReply::generationError(LanguageModelGenerationError::Kind::refusal, "no")};
    auto session = model.makeSession("be brief");
    EXPECT_EQ(executor.runUntilComplete(session->respond("p1", GenerationOptions{0.5, std::nullopt})), "first");
    try {
        executor.runUntilComplete(session->respond("p2", {}));
        FAIL();
    } catch (const LanguageModelGenerationError& error) {
        EXPECT_EQ(error.kind(), LanguageModelGenerationError::Kind::refusal);
        EXPECT_STREQ(error.what(), "no");
    }
    EXPECT_EQ(executor.runUntilComplete(session->respond("p3", {})), "p3");
    auto requests = model.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].instructions, "be brief");
    EXPECT_EQ(requests[0].options.temperature, 0.5);
    EXPECT_TRUE(requests[2].finished);
}

TEST(FakeLanguageModelTest, HangEndsOnlyByCancellation) {
    ManualExecutor executor;
    FakeLanguageModel model;
    model.replies = {FakeModelReply::hang()};
    auto session = model.makeSession(std::nullopt);
    auto handle = spawn(executor, session->respond("p", {}));
    executor.advance(seconds(3600));
    EXPECT_FALSE(handle.done());
    handle.cancel();
    executor.runUntilIdle();
    EXPECT_THROW(handle.result(), CancellationError);
    EXPECT_TRUE(model.requests()[0].cancelled);
}

}  // namespace
}  // namespace nupo::fake
