#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/async/async.h"

namespace nupo {
namespace {

TEST(ExecutorLifetime, CancellingASleepingTaskAfterItsExecutorHasGoneIsHarmless) {
    TaskHandle<void> handle;
    {
        ManualExecutor executor;
        handle = spawn(executor, []() -> Task<void> { co_await sleep(seconds(10)); }());
        executor.runUntilIdle();
        ASSERT_EQ(executor.pendingTimers(), 1u);
    }
    handle.cancel();
    EXPECT_FALSE(handle.done());
}

TEST(ExecutorLifetime, AWorkerEndingAfterItsExecutorHasGoneIsHarmless) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> functionEnded{false};
    WorkerPool pool;
    TaskHandle<int> handle;
    {
        auto executor = std::make_unique<MainLoopExecutor>();
        auto job = [released, &functionEnded](const CancellationToken&) {
            released.wait();
            functionEnded = true;
            return 1;
        };
        handle = spawn(*executor, runOnWorker(pool, job));
        bool ran = false;
        executor->post([&] { ran = true; });
        executor->runUntil([&] { return ran; });
        ASSERT_EQ(pool.activeJobs(), 1u);
    }
    release.set_value();
    handle.cancel();  // and the cancellation has nowhere to go either
    while (pool.activeJobs() > 0) std::this_thread::yield();
    EXPECT_TRUE(functionEnded.load());
    EXPECT_FALSE(handle.done());
}

TEST(ExecutorLifetime, JobsAndTimersLeftBehindNeverRun) {
    bool ran = false;
    {
        ManualExecutor executor;
        executor.post([&] { ran = true; });
        executor.postAfter(seconds(1), [&] { ran = true; });
    }
    {
        MainLoopExecutor executor;
        executor.post([&] { ran = true; });
        executor.postAfter(seconds(1), [&] { ran = true; });
    }
    EXPECT_FALSE(ran);
}

// Each frame holds a copy of the token; once every frame is freed the test's own copy is the
// only one left.
using Token = std::shared_ptr<int>;

Task<void> sleepHolding(Token token, Duration delay) {
    co_await sleep(delay);
    (void)token;
}

Task<void> awaitingAnother(Token token) { co_await sleepHolding(token, seconds(30)); }

Task<void> awaitingAHandle(Token token, TaskHandle<void> other) {
    co_await other;
    (void)token;
}

Task<void> awaitingAWorker(Token token, WorkerPool& workers) {
    auto job = [](const CancellationToken&) { std::this_thread::sleep_for(std::chrono::milliseconds(50)); };
    co_await runOnWorker(workers, std::move(job));
    (void)token;
}

Task<int> sleepingContender(Token token, Duration delay) {
    co_await sleep(delay);
    (void)token;
    co_return 1;
}

Task<void> racing(Token token) {
    const std::optional<int> winner =
        co_await race(sleepingContender(token, seconds(30)), sleepingContender(token, seconds(40)));
    (void)winner;
}

// Whatever a task waits on when its executor goes (and the executor never ran it to the end),
// its frames are freed with their locals; under AddressSanitizer a frame left behind is a leak.
template <class E>
void checkPendingTasksAreFreed() {
    struct Case {
        std::string name;
        bool run;
        std::function<void(Executor&, Token)> start;
    };
    WorkerPool pool;
    const std::vector<Case> cases = {
        {"asleep on a timer", true, [](Executor& e, Token t) { spawn(e, sleepHolding(t, seconds(30))); }},
        {"never started", false, [](Executor& e, Token t) { spawn(e, sleepHolding(t, seconds(0))); }},
        {"awaiting a task of its own", true, [](Executor& e, Token t) { spawn(e, awaitingAnother(t)); }},
        {"awaiting a spawned task", true,
         [](Executor& e, Token t) { spawn(e, awaitingAHandle(t, spawn(e, sleepHolding(t, seconds(30))))); }},
        {"awaiting a worker", true, [&pool](Executor& e, Token t) { spawn(e, awaitingAWorker(t, pool)); }},
        {"racing", true, [](Executor& e, Token t) { spawn(e, racing(t)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Token token = std::make_shared<int>(0);
        {
            E executor;
            c.start(executor, token);
            if (c.run) {
                bool ran = false;
                executor.post([&] { ran = true; });
                executor.runUntil([&] { return ran; });
            }
            EXPECT_GT(token.use_count(), 1);
        }
        EXPECT_EQ(token.use_count(), 1);
    }
}

TEST(ExecutorLifetime, TasksStillWaitingWhenTheExecutorGoesAreFreed) {
    checkPendingTasksAreFreed<ManualExecutor>();
    checkPendingTasksAreFreed<MainLoopExecutor>();
}

TEST(ExecutorLifetime, ATaskStartedWhileAPendingOneIsFreedIsFreedToo) {
    const Token token = std::make_shared<int>(0);
    {
        ManualExecutor executor;
        struct SpawnsOnDestruction {
            Executor& executor;
            Token token;
            ~SpawnsOnDestruction() { spawn(executor, sleepHolding(token, seconds(5))); }
        };
        spawn(executor, [](Executor& e, Token t) -> Task<void> {
            SpawnsOnDestruction last{e, t};
            co_await sleep(seconds(30));
        }(executor, token));
        executor.runUntilIdle();
    }
    EXPECT_EQ(token.use_count(), 1);
}

}  // namespace
}  // namespace nupo
