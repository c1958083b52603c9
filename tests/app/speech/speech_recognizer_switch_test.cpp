#include "app/speech/speech_recognizer_switch.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "core/async/manual_executor.h"
#include "platform/fake/fake_speech_recognizer.h"

namespace nupo {
namespace {

using namespace std::chrono_literals;
using fake::FakeSpeechRecognizer;

TEST(SpeechRecognizerSwitchTest, ForwardsToTheCurrentEngine) {
    ManualExecutor executor;
    auto first = std::make_shared<FakeSpeechRecognizer>();
    first->installedIdentifiers = {"ja"};
    first->unavailable = "whisper-server が見つかりません";
    auto second = std::make_shared<FakeSpeechRecognizer>();
    SpeechRecognizerSwitch engines(first);

    EXPECT_EQ(engines.unavailableReason(), "whisper-server が見つかりません");
    EXPECT_EQ(executor.runUntilComplete(engines.modelState({"ja"})), SpeechModelState::installed);
    engines.replace(second);
    EXPECT_EQ(engines.unavailableReason(), std::nullopt);
    EXPECT_EQ(executor.runUntilComplete(engines.modelState({"ja"})), SpeechModelState::notInstalled);
    EXPECT_EQ(first->callCount("modelState"), 1);
    EXPECT_EQ(second->callCount("modelState"), 1);
    EXPECT_EQ(engines.current(), second);

    EXPECT_THROW(engines.replace(nullptr), std::invalid_argument);
    EXPECT_THROW(SpeechRecognizerSwitch(nullptr), std::invalid_argument);
}

TEST(SpeechRecognizerSwitchTest, WorkInFlightKeepsItsEngineUntilItEnds) {
    ManualExecutor executor;
    auto first = std::make_shared<FakeSpeechRecognizer>();
    first->results = {{0ms, {"一つ目", true}}};
    first->installDuration = 1s;
    const std::weak_ptr<FakeSpeechRecognizer> watched = first;
    SpeechRecognizerSwitch engines(std::move(first));

    auto transcription = executor.runUntilComplete(engines.startTranscription({"/tmp/rec.m4a", {"ja"}, {}}));
    auto install = spawn(executor, engines.installModel({"ja"}, {}));
    engines.replace(std::make_shared<FakeSpeechRecognizer>());

    executor.runUntil([&] { return install.done(); });
    install.result();
    EXPECT_EQ(watched.lock()->callCount("installModel ja"), 1);
    // The transcription still holds it.
    ASSERT_FALSE(watched.expired());
    const auto result = executor.runUntilComplete(transcription->nextResult());
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->text, "一つ目");
    transcription->cancel();
    EXPECT_EQ(watched.lock()->cancelCalls, 1);
    transcription.reset();
    EXPECT_TRUE(watched.expired());
}

}  // namespace
}  // namespace nupo
