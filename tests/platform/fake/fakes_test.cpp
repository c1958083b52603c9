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

}  // namespace
}  // namespace nupo::fake
