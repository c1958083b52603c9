#include "platform/fake/fake_language_model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "core/async/manual_executor.h"
#include "core/async/spawn.h"

namespace nupo::fake {
namespace {

using std::chrono::seconds;
using ::testing::ElementsAre;
using Kind = LanguageModelGenerationError::Kind;

TEST(FakeLanguageModelTest, AnswersInOrderThenEchoesAndRecordsRequests) {
    ManualExecutor executor;
    FakeLanguageModel model;
    model.replies = {FakeModelReply::answer("first", seconds(2)),
                     FakeModelReply::generationError(Kind::refused, "no")};
    auto session = model.makeSession("be brief");
    EXPECT_EQ(executor.runUntilComplete(session->respond("p1", GenerationOptions{0.5, std::nullopt})),
              "first");
    try {
        executor.runUntilComplete(session->respond("p2", {}));
        FAIL();
    } catch (const LanguageModelGenerationError& error) {
        EXPECT_EQ(error.kind(), Kind::refused);
        EXPECT_STREQ(error.what(), "no");
    }
    EXPECT_EQ(executor.runUntilComplete(session->respond("p3", {})), "p3");
    auto requests = model.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].instructions, "be brief");
    EXPECT_EQ(requests[0].options.temperature, 0.5);
    EXPECT_TRUE(requests[2].finished);
}

TEST(FakeLanguageModelTest, AvailabilityIsScriptedAndCounted) {
    FakeLanguageModel model;
    EXPECT_EQ(model.availability(), EngineAvailability::available());
    model.setAvailability(EngineAvailability::unavailable("サーバーに接続できません"));
    EXPECT_EQ(model.availability(), EngineAvailability::unavailable("サーバーに接続できません"));
    model.setAvailabilityFailure("probe failed");
    EXPECT_THROW(model.availability(), std::runtime_error);
    EXPECT_EQ(model.availabilityCalls(), 3);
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

TEST(FakeLanguageModelTest, SessionCancelEndsTheRequestInFlightAndTheSessionGoesOn) {
    ManualExecutor executor;
    FakeLanguageModel model;
    model.replies = {FakeModelReply::answer("late", seconds(10)), FakeModelReply::answer("next")};
    auto session = model.makeSession(std::nullopt);
    auto handle = spawn(executor, session->respond("p", {}));
    executor.advance(seconds(1));
    session->cancel();
    executor.runUntilIdle();
    ASSERT_TRUE(handle.done());
    EXPECT_THROW(handle.result(), CancellationError);
    EXPECT_TRUE(model.requests()[0].cancelled);
    EXPECT_FALSE(model.requests()[0].finished);
    EXPECT_EQ(executor.pendingTimers(), 0u);

    EXPECT_EQ(executor.runUntilComplete(session->respond("q", {})), "next");
    EXPECT_EQ(model.sessionCancels(), 1);
}

TEST(FakeLanguageModelTest, PrewarmsAndLiveSessionsAreCounted) {
    FakeLanguageModel model;
    {
        auto first = model.makeSession("warm");
        auto second = model.makeSession(std::nullopt);
        first->prewarm();
        second->prewarm();
        EXPECT_EQ(model.sessionsAlive(), 2);
    }
    EXPECT_EQ(model.sessionsAlive(), 0);
    EXPECT_EQ(model.sessionsMade(), 2);
    EXPECT_EQ(model.prewarms(), 2);
    EXPECT_THAT(model.prewarmedInstructions(), ElementsAre("warm", std::nullopt));
}

TEST(FakeLanguageModelDiscoveryTest, FindsTheScriptedServersAfterItsDelay) {
    ManualExecutor executor;
    FakeLanguageModelDiscovery discovery;
    discovery.servers = {{"http://127.0.0.1:8080", EngineAvailability::available(), {"m"}}};
    discovery.delay = seconds(1);
    auto handle = spawn(executor, discovery.discover());
    executor.advance(seconds(1) - std::chrono::milliseconds(1));
    EXPECT_FALSE(handle.done());
    executor.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(handle.done());
    EXPECT_EQ(handle.result(), discovery.servers);
    EXPECT_EQ(discovery.discoveries(), 1);
}

}  // namespace
}  // namespace nupo::fake
