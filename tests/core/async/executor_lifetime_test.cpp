#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "core/async/async.h"

#if defined(__SANITIZE_ADDRESS__)
#define NUPO_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NUPO_TEST_ASAN 1
#endif
#endif
#ifdef NUPO_TEST_ASAN
#include <sanitizer/lsan_interface.h>
#endif

namespace nupo {
namespace {

// A task still suspended when its executor goes can never run again; its frame is abandoned
// on purpose and is not what these tests are about.
struct AbandonedFrames {
#ifdef NUPO_TEST_ASAN
    __lsan::ScopedDisabler disabler;
#endif
};

TEST(ExecutorLifetime, CancellingASleepingTaskAfterItsExecutorHasGoneIsHarmless) {
    [[maybe_unused]] AbandonedFrames abandoned;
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
    [[maybe_unused]] AbandonedFrames abandoned;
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

}  // namespace
}  // namespace nupo
