#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/async/async.h"

namespace nupo {
namespace {

using namespace std::chrono_literals;

Task<int> constant(int v) { co_return v; }

Task<int> sum() {
    int a = co_await constant(2);
    int b = co_await constant(3);
    co_return a + b;
}

Task<void> failing() {
    co_await yieldNow();
    throw std::runtime_error("boom");
}

TEST(Task, AwaitedChildrenRunInOrderAndReturnValues) {
    ManualExecutor executor;
    EXPECT_EQ(executor.runUntilComplete(sum()), 5);
}

TEST(Task, ExceptionsPropagateToTheAwaiter) {
    ManualExecutor executor;
    auto outer = []() -> Task<std::string> {
        try {
            co_await failing();
        } catch (const std::runtime_error& e) {
            co_return std::string("caught ") + e.what();
        }
        co_return "none";
    };
    EXPECT_EQ(executor.runUntilComplete(outer()), "caught boom");
    EXPECT_THROW(executor.runUntilComplete(failing()), std::runtime_error);
}

TEST(Task, NothingRunsBeforeItIsAwaitedOrSpawned) {
    ManualExecutor executor;
    int steps = 0;
    auto body = [&]() -> Task<void> {
        ++steps;
        co_return;
    };
    Task<void> task = body();
    EXPECT_EQ(steps, 0);
    auto handle = spawn(executor, std::move(task));
    EXPECT_EQ(steps, 0) << "spawn posts the first step instead of running it inline";
    EXPECT_FALSE(handle.done());
    executor.runUntilIdle();
    EXPECT_EQ(steps, 1);
    EXPECT_TRUE(handle.done());
}

TEST(Task, DestroyingAnUnstartedTaskRunsNothing) {
    int steps = 0;
    {
        auto body = [&]() -> Task<int> {
            ++steps;
            co_return 1;
        };
        Task<int> task = body();
        Task<int> moved = std::move(task);
        EXPECT_FALSE(task.valid());
        EXPECT_TRUE(moved.valid());
    }
    EXPECT_EQ(steps, 0);
}

TEST(Task, DeepChainsOfAwaitsDoNotGrowTheStack) {
    // Symmetric transfer: a million synchronous completions in a row must not overflow.
    struct Counter {
        static Task<int> one() { co_return 1; }
        static Task<long> many(int n) {
            long total = 0;
            for (int i = 0; i < n; ++i) total += co_await one();
            co_return total;
        }
    };
    ManualExecutor executor;
    EXPECT_EQ(executor.runUntilComplete(Counter::many(1'000'000)), 1'000'000);
}

TEST(TaskHandle, ReportsResultErrorAndCompletionCallbacks) {
    ManualExecutor executor;
    auto ok = spawn(executor, constant(7));
    auto bad = spawn(executor, failing());
    std::vector<std::string> log;
    ok.onCompletion(executor, [&] { log.push_back("ok"); });
    bad.onCompletion(executor, [&] { log.push_back("bad"); });
    executor.runUntilIdle();
    ASSERT_TRUE(ok.done());
    ASSERT_TRUE(bad.done());
    EXPECT_EQ(ok.result(), 7);
    EXPECT_THROW(bad.result(), std::runtime_error);
    EXPECT_EQ(log, (std::vector<std::string>{"ok", "bad"}));
    // Registering after the end still calls back, on the executor.
    ok.onCompletion(executor, [&] { log.push_back("late"); });
    EXPECT_EQ(log.size(), 2u);
    executor.runUntilIdle();
    EXPECT_EQ(log.back(), "late");
}

TEST(TaskHandle, AnEmptyHandleIsHarmless) {
    TaskHandle<int> none;
    EXPECT_FALSE(none.valid());
    none.cancel();
    EXPECT_FALSE(none.done());
    EXPECT_FALSE(none.isCancelled());
}

TEST(TaskHandle, AnotherTaskCanAwaitIt) {
    ManualExecutor executor;
    auto slow = []() -> Task<int> {
        co_await sleep(seconds(2));
        co_return 40;
    };
    auto handle = spawn(executor, slow());
    auto waiter = [](TaskHandle<int> h) -> Task<int> { co_return co_await h + 2; };
    EXPECT_EQ(executor.runUntilComplete(waiter(handle)), 42);
    EXPECT_TRUE(handle.done());
}

}  // namespace
}  // namespace nupo
