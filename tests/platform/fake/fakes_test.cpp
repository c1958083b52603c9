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
