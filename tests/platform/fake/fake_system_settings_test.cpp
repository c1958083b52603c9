#include "platform/fake/fake_system_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "core/async/manual_executor.h"
#include "core/async/spawn.h"

namespace nupo::fake {
namespace {

using std::chrono::seconds;
using ::testing::ElementsAre;

TEST(FakeSystemSettingsTest, AnswersAsScriptedAfterItsDelayAndRunsOnDoneForSuccessesOnly) {
    ManualExecutor executor;
    FakeSystemSettings settings;
    settings.delay = seconds(2);
    settings.results[SystemSettingsPlace::microphone] = SystemSettingsResult::failed("no sound settings");
    std::vector<SystemSettingsPlace> done;
    settings.onDone = [&](SystemSettingsPlace place) { done.push_back(place); };

    auto microphone = spawn(executor, settings.openMicrophoneSettings());
    auto accessibility = spawn(executor, settings.enableAccessibility());
    executor.advance(seconds(1));
    EXPECT_FALSE(microphone.done());
    executor.advance(seconds(1));
    EXPECT_EQ(microphone.result(), SystemSettingsResult::failed("no sound settings"));
    EXPECT_EQ(accessibility.result(), SystemSettingsResult::done());
    EXPECT_THAT(done, ElementsAre(SystemSettingsPlace::accessibility));
    EXPECT_THAT(settings.calls,
                ElementsAre(SystemSettingsPlace::microphone, SystemSettingsPlace::accessibility));
}

TEST(FakeSystemSettingsTest, AHeldOperationWaitsForReleaseOrCancellation) {
    ManualExecutor executor;
    FakeSystemSettings settings;
    settings.hold = true;
    auto first = spawn(executor, settings.openLanguageModelSettings());
    auto second = spawn(executor, settings.openLanguageModelSettings());
    executor.runUntilIdle();
    EXPECT_EQ(settings.heldCount(), 2u);
    second.cancel();
    executor.runUntilIdle();
    EXPECT_THROW(second.result(), CancellationError);
    settings.release();
    executor.runUntilIdle();
    EXPECT_TRUE(first.result().succeeded());
    EXPECT_EQ(settings.callCount(SystemSettingsPlace::languageModel), 2);
}

}  // namespace
}  // namespace nupo::fake
