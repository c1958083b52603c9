#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/async/async.h"

namespace nupo {
namespace {

TEST(CancellationToken, CallbacksRunOnceAndCanBeUnregistered) {
    CancellationSource source;
    int first = 0;
    int second = 0;
    auto keep = source.token().onCancel([&] { ++first; });
    {
        auto dropped = source.token().onCancel([&] { ++second; });
    }
    EXPECT_FALSE(source.token().isCancelled());
    source.cancel();
    source.cancel();
    EXPECT_TRUE(source.token().isCancelled());
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    // Registering on a cancelled token runs the callback at once.
    int late = 0;
    auto registration = source.token().onCancel([&] { ++late; });
    EXPECT_EQ(late, 1);
    EXPECT_THROW(source.token().throwIfCancelled(), CancellationError);
    EXPECT_FALSE(CancellationToken().isCancelled());
}

TEST(Cancellation, ReachesAwaitedChildrenAndComesOutAsCancellationError) {
    ManualExecutor executor;
    bool childSawCancellation = false;
    auto child = [&]() -> Task<int> {
        try {
            co_await sleep(seconds(10));
        } catch (const CancellationError&) {
            childSawCancellation = true;
            throw;
        }
        co_return 1;
    };
    auto parent = [&]() -> Task<int> { co_return co_await child() + 1; };
    auto handle = spawn(executor, parent());
    executor.advance(seconds(3));
    EXPECT_FALSE(handle.done());
    handle.cancel();
    EXPECT_TRUE(handle.isCancelled());
    executor.runUntilIdle();
    ASSERT_TRUE(handle.done());
    EXPECT_TRUE(childSawCancellation);
    EXPECT_THROW(handle.result(), CancellationError);
    EXPECT_EQ(executor.pendingTimers(), 0u) << "the cancelled sleep dropped its timer";
}

TEST(Cancellation, ChecksAndTokenSeeTheCurrentTask) {
    ManualExecutor executor;
    std::vector<std::string> log;
    auto body = [&]() -> Task<void> {
        CancellationToken token = co_await currentCancellation();
        const bool cancelledAtStart = co_await isCancelled();
        log.push_back(cancelledAtStart ? "cancelled" : "running");
        co_await checkCancellation();
        co_await yieldNow();
        log.push_back(token.isCancelled() ? "token cancelled" : "token running");
        const bool cancelledLater = co_await isCancelled();
        log.push_back(cancelledLater ? "cancelled" : "running");
        co_await checkCancellation();
        log.push_back("not reached");
    };
    auto handle = spawn(executor, body());
    executor.runOne();  // first step, up to the yield
    handle.cancel();
    executor.runUntilIdle();
    EXPECT_EQ(log, (std::vector<std::string>{"running", "token cancelled", "cancelled"}));
    EXPECT_THROW(handle.result(), CancellationError);
}

TEST(Cancellation, CancellingBeforeTheFirstStepStopsAtTheFirstCheckpoint) {
    ManualExecutor executor;
    int steps = 0;
    auto body = [&]() -> Task<void> {
        ++steps;
        co_await sleep(seconds(1));
        ++steps;
    };
    auto handle = spawn(executor, body());
    handle.cancel();
    executor.runUntilNothingScheduled();
    EXPECT_EQ(steps, 1);
    EXPECT_THROW(handle.result(), CancellationError);
}

TEST(Cancellation, SpawnedTasksAreIndependentOfTheirSpawner) {
    ManualExecutor executor;
    TaskHandle<int> inner;
    auto innerBody = []() -> Task<int> {
        co_await sleep(seconds(1));
        co_return 5;
    };
    auto outer = [&]() -> Task<void> {
        inner = spawn(co_await currentExecutor(), innerBody());
        co_await sleep(seconds(10));
    };
    auto handle = spawn(executor, outer());
    executor.runUntilIdle();
    handle.cancel();
    executor.runUntilNothingScheduled();
    EXPECT_THROW(handle.result(), CancellationError);
    ASSERT_TRUE(inner.done());
    EXPECT_EQ(inner.result(), 5);
}

TEST(Cancellation, FromAnotherThreadWakesASleepAndAWaitForAWorker) {
    // The cancelling thread only posts; the task resumes on its own loop.
    for (int round = 0; round < 50; ++round) {
        MainLoopExecutor executor;
        WorkerPool pool;
        std::atomic<bool> sleeping{false};
        auto polling = [](const CancellationToken& token) {
            while (!token.isCancelled()) std::this_thread::sleep_for(std::chrono::microseconds(50));
            return 0;
        };
        auto body = [&]() -> Task<int> {
            try {
                sleeping = true;
                co_await sleep(seconds(60));
            } catch (const CancellationError&) {
            }
            co_return co_await runOnWorker(pool, polling);
        };
        auto handle = spawn(executor, body());
        std::thread canceller([&] {
            while (!sleeping) std::this_thread::yield();
            handle.cancel();
        });
        executor.runUntil([&] { return handle.done(); });
        canceller.join();
        EXPECT_THROW(handle.result(), CancellationError);
    }
}

}  // namespace
}  // namespace nupo
