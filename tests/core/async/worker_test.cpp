#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/async/async.h"

namespace nupo {
namespace {

using namespace std::chrono_literals;

// Blocks its thread until the token is cancelled, like an engine call that polls a flag.
std::string waitForCancellation(const CancellationToken& token, std::atomic<bool>* sawCancel) {
    while (!token.isCancelled()) std::this_thread::sleep_for(1ms);
    sawCancel->store(true);
    return "cancelled work";
}

TEST(RunOnWorker, RunsOffTheExecutorThreadAndResumesOnIt) {
    ManualExecutor executor;
    WorkerPool pool;
    const auto testThread = std::this_thread::get_id();
    std::thread::id workerThread;
    std::thread::id resumedOn;
    auto body = [&]() -> Task<int> {
        int v = co_await runOnWorker(pool, [&workerThread](const CancellationToken&) {
            workerThread = std::this_thread::get_id();
            return 21;
        });
        resumedOn = std::this_thread::get_id();
        co_return v * 2;
    };
    EXPECT_EQ(executor.runUntilComplete(body()), 42);
    EXPECT_NE(workerThread, testThread);
    EXPECT_EQ(resumedOn, testThread);
}

TEST(RunOnWorker, ExceptionsAndVoidResultsComeBack) {
    ManualExecutor executor;
    WorkerPool pool;
    auto failing = [&]() -> Task<void> {
        co_await runOnWorker(
            pool, [](const CancellationToken&) -> int { throw std::runtime_error("engine failed"); });
    };
    EXPECT_THROW(executor.runUntilComplete(failing()), std::runtime_error);

    std::atomic<int> calls{0};
    auto voidJob = [&]() -> Task<void> {
        co_await runOnWorker(pool, [&calls](const CancellationToken&) { ++calls; });
        co_await runOnWorker(pool, [&calls](const CancellationToken&) { ++calls; });
    };
    executor.runUntilComplete(voidJob());
    EXPECT_EQ(calls.load(), 2);
}

TEST(RunOnWorker, CancellationReachesThePollingFunctionAndWinsOverItsResult) {
    ManualExecutor executor;
    std::atomic<bool> sawCancel{false};
    TaskHandle<std::string> handle;
    {
        WorkerPool pool;
        auto body = [&]() -> Task<std::string> {
            co_return co_await runOnWorker(pool, [&sawCancel](const CancellationToken& token) {
                return waitForCancellation(token, &sawCancel);
            });
        };
        handle = spawn(executor, body());
        executor.runUntilIdle();
        EXPECT_FALSE(handle.done());
        handle.cancel();
        executor.runUntil([&] { return handle.done(); });
    }  // the pool joins the worker
    EXPECT_TRUE(sawCancel.load());
    EXPECT_THROW(handle.result(), CancellationError);
}

TEST(RunOnWorker, ACancelledTaskDoesNotWaitForAFunctionThatHangs) {
    ManualExecutor executor;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> functionEnded{false};
    TaskHandle<int> handle;
    {
        WorkerPool pool;
        auto body = [&]() -> Task<int> {
            auto job = [released, &functionEnded](const CancellationToken&) {
                released.wait();
                functionEnded = true;
                return 1;
            };
            co_return co_await runOnWorker(pool, std::move(job));
        };
        handle = spawn(executor, body());
        executor.runUntilIdle();
        handle.cancel();
        executor.runUntil([&] { return handle.done(); });
        EXPECT_THROW(handle.result(), CancellationError);
        EXPECT_FALSE(functionEnded.load());
        EXPECT_EQ(pool.activeJobs(), 1u);
        release.set_value();
    }
    EXPECT_TRUE(functionEnded.load());
    // The worker's late post must be harmless.
    executor.runUntilIdle();
}

TEST(RunOnWorker, AlreadyCancelledTaskNeverStartsTheFunction) {
    ManualExecutor executor;
    WorkerPool pool;
    std::atomic<bool> started{false};
    auto body = [&]() -> Task<void> {
        co_await yieldNow();
        co_await runOnWorker(pool, [&started](const CancellationToken&) { started = true; });
    };
    auto handle = spawn(executor, body());
    handle.cancel();
    executor.runUntil([&] { return handle.done(); });
    EXPECT_THROW(handle.result(), CancellationError);
    EXPECT_FALSE(started.load());
}

TEST(RunOnWorker, BlockingWorkTakesNoVirtualTimeSoItBeatsAVirtualTimer) {
    ManualExecutor executor;
    const Instant start = executor.now();
    WorkerPool pool;
    auto slowButFinite = [](const CancellationToken&) {
        std::this_thread::sleep_for(20ms);
        return std::string("recognised");
    };
    auto work = [&]() -> Task<std::string> { co_return co_await runOnWorker(pool, slowButFinite); };
    auto body = [&]() -> Task<std::optional<std::string>> {
        co_return co_await race(
            work(), failAfter<std::string>(seconds(45), std::make_exception_ptr(std::runtime_error("late"))));
    };
    EXPECT_EQ(executor.runUntilComplete(body()), std::optional<std::string>("recognised"));
    EXPECT_EQ(executor.now(), start);
    EXPECT_EQ(executor.externalWork(), 0u);
}

TEST(RunOnWorker, AHungFunctionLosesToTheTimerWhenTheTestAdvancesTheClock) {
    ManualExecutor executor;
    std::atomic<bool> sawCancel{false};
    TaskHandle<std::optional<std::string>> handle;
    {
        WorkerPool pool;
        auto hung = [&sawCancel](const CancellationToken& token) {
            return waitForCancellation(token, &sawCancel);
        };
        auto work = [&]() -> Task<std::string> { co_return co_await runOnWorker(pool, hung); };
        auto body = [&]() -> Task<std::optional<std::string>> {
            co_return co_await race(
                work(),
                failAfter<std::string>(seconds(45), std::make_exception_ptr(std::runtime_error("late"))));
        };
        handle = spawn(executor, body());
        executor.runUntilIdle();
        EXPECT_EQ(executor.externalWork(), 1u);
        executor.advance(seconds(44.9));
        EXPECT_FALSE(handle.done());
        executor.advance(seconds(0.1));
        ASSERT_TRUE(handle.done());
        EXPECT_EQ(executor.externalWork(), 0u);
    }
    EXPECT_TRUE(sawCancel.load());
    EXPECT_THROW(handle.result(), std::runtime_error);
}

TEST(MainLoopExecutor, RunsTimersOnTheRealClockAndAcceptsPostsFromOtherThreads) {
    MainLoopExecutor executor;
    WorkerPool pool;
    auto body = [&]() -> Task<std::vector<std::string>> {
        std::vector<std::string> log;
        const Instant before = (co_await currentExecutor()).now();
        co_await sleep(std::chrono::milliseconds(20));
        log.push_back(secondsBetween(before, executor.now()) >= 0.020 ? "slept" : "woke early");
        log.push_back(
            co_await runOnWorker(pool, [](const CancellationToken&) { return std::string("from worker"); }));
        co_return log;
    };
    EXPECT_EQ(executor.runUntilComplete(body()), (std::vector<std::string>{"slept", "from worker"}));

    std::thread poster([&] { executor.post([] {}); });
    std::atomic<bool> ran{false};
    std::thread other([&] { executor.post([&] { ran = true; }); });
    executor.runUntil([&] { return ran.load(); });
    poster.join();
    other.join();
}

TEST(MainLoopExecutor, AHungEngineLosesItsRaceAgainstTheTimer) {
    struct Expired : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    MainLoopExecutor executor;
    std::atomic<bool> sawCancel{false};
    {
        WorkerPool pool;
        auto hung = [&]() -> Task<std::string> {
            co_return co_await runOnWorker(pool, [&sawCancel](const CancellationToken& token) {
                return waitForCancellation(token, &sawCancel);
            });
        };
        auto body = [&]() -> Task<std::optional<std::string>> {
            co_return co_await race(hung(),
                                    failAfter<std::string>(std::chrono::milliseconds(30),
                                                           std::make_exception_ptr(Expired("expired"))));
        };
        EXPECT_THROW(executor.runUntilComplete(body()), Expired);
    }
    EXPECT_TRUE(sawCancel.load());
}

}  // namespace
}  // namespace nupo
