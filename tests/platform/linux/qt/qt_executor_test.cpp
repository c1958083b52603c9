#include "platform/linux/qt/qt_executor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "core/async/async.h"
#include "platform/linux/qt/support/qt_test_application.h"

namespace nupo {
namespace {

using namespace std::chrono_literals;
using qt_test::spinFor;
using qt_test::spinUntil;

TEST(QtExecutor, RunsPostsInOrderFromAnyThreadOnTheGuiThread) {
    QtExecutor executor;
    const auto guiThread = std::this_thread::get_id();
    std::vector<int> order;
    bool allOnGuiThread = true;
    executor.post([&] { order.push_back(0); });
    std::vector<std::thread> threads;
    std::atomic<int> finished{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) {
                executor.post([&, t, i] {
                    if (std::this_thread::get_id() != guiThread) allOnGuiThread = false;
                    order.push_back(1000 * (t + 1) + i);
                    ++finished;
                });
            }
        });
    }
    for (auto& thread : threads) thread.join();
    ASSERT_TRUE(spinUntil([&] { return finished == 400; }));
    EXPECT_TRUE(allOnGuiThread);
    EXPECT_EQ(order.front(), 0);
    // Each thread's posts keep their order.
    for (int t = 0; t < 4; ++t) {
        int last = -1;
        for (int value : order) {
            if (value / 1000 != t + 1) continue;
            EXPECT_EQ(value % 1000, last + 1);
            last = value % 1000;
        }
    }
}

TEST(QtExecutor, AJobPostedByAJobRunsAfterTheEventsAlreadyQueued) {
    QtExecutor executor;
    std::vector<std::string> order;
    executor.post([&] {
        order.push_back("first");
        executor.post([&] { order.push_back("posted by first"); });
    });
    executor.post([&] { order.push_back("second"); });
    ASSERT_TRUE(spinUntil([&] { return order.size() == 3; }));
    EXPECT_THAT(order, ::testing::ElementsAre("first", "second", "posted by first"));
}

TEST(QtExecutor, TimersFireInDeadlineOrderNeverEarlyAndTiesInTheOrderSet) {
    QtExecutor executor;
    std::vector<int> order;
    std::vector<Instant> firedAt;
    const Instant start = executor.now();
    const auto record = [&](int which) {
        return [&, which] {
            order.push_back(which);
            firedAt.push_back(executor.now());
        };
    };
    executor.postAfter(seconds(0.060), record(3));
    executor.postAfter(seconds(0.020), record(1));
    const Instant tie = executor.now() + seconds(0.040);
    executor.postAfter(tie - executor.now(), record(2));
    executor.postAfter(seconds(-1), record(0));
    ASSERT_TRUE(spinUntil([&] { return order.size() == 4; }));
    EXPECT_THAT(order, ::testing::ElementsAre(0, 1, 2, 3));
    EXPECT_GE(firedAt[1] - start, 20ms);
    EXPECT_GE(firedAt[2], tie);
    EXPECT_GE(firedAt[3] - start, 60ms);
    EXPECT_EQ(executor.pendingTimers(), 0u);
}

TEST(QtExecutor, TimersWithTheSameDeadlineRunInTheOrderTheyWereSet) {
    QtExecutor executor;
    std::vector<int> order;
    for (int i = 0; i < 20; ++i) executor.postAfter(Duration::zero(), [&, i] { order.push_back(i); });
    ASSERT_TRUE(spinUntil([&] { return order.size() == 20; }));
    for (int i = 0; i < 20; ++i) EXPECT_EQ(order[i], i);
}

TEST(QtExecutor, ACancelledTimerNeverRunsAndCancellingAnotherIdIsHarmless) {
    QtExecutor executor;
    int fired = 0;
    bool cancelledRan = false;
    const TimerId early = executor.postAfter(seconds(0.010), [&] { cancelledRan = true; });
    executor.postAfter(seconds(0.030), [&] { ++fired; });
    executor.cancelTimer(early);
    executor.cancelTimer(early);
    executor.cancelTimer(987654);
    ASSERT_TRUE(spinUntil([&] { return fired == 1; }));
    spinFor(30ms);
    EXPECT_FALSE(cancelledRan);
    EXPECT_EQ(executor.pendingTimers(), 0u);
}

TEST(QtExecutor, TimersSetAndCancelledFromOtherThreads) {
    QtExecutor executor;
    std::atomic<int> fired{0};
    std::atomic<bool> cancelledRan{false};
    std::thread worker([&] {
        const TimerId cancelled = executor.postAfter(seconds(0.020), [&] { cancelledRan = true; });
        executor.postAfter(seconds(0.010), [&] { ++fired; });
        executor.cancelTimer(cancelled);
        // A later timer set from here must still wake the loop although one is armed.
        executor.postAfter(seconds(0.040), [&] { ++fired; });
    });
    worker.join();
    ASSERT_TRUE(spinUntil([&] { return fired == 2; }));
    EXPECT_FALSE(cancelledRan);
}

TEST(QtExecutor, AnEarlierTimerSetLaterPreemptsTheArmedOne) {
    QtExecutor executor;
    std::vector<int> order;
    executor.postAfter(seconds(2), [&] { order.push_back(2); });
    executor.postAfter(seconds(0.010), [&] { order.push_back(1); });
    ASSERT_TRUE(spinUntil([&] { return !order.empty(); }, 1s));
    EXPECT_THAT(order, ::testing::ElementsAre(1));
    EXPECT_EQ(executor.pendingTimers(), 1u);
}

TEST(QtExecutor, ATimerReArmingItselfAtZeroDelayLetsPostsThrough) {
    QtExecutor executor;
    int rounds = 0;
    bool postRan = false;
    std::function<void()> again = [&] {
        ++rounds;
        if (!postRan && rounds < 100000) executor.postAfter(Duration::zero(), again);
    };
    executor.postAfter(Duration::zero(), again);
    executor.post([&] { postRan = true; });
    ASSERT_TRUE(spinUntil([&] { return postRan; }));
    EXPECT_LT(rounds, 100000);
}

TEST(QtExecutor, NowIsTheSteadyClock) {
    QtExecutor executor;
    const auto before = std::chrono::steady_clock::now();
    const Instant now = executor.now();
    const auto after = std::chrono::steady_clock::now();
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
}

TEST(QtExecutor, NothingRunsOnceItIsGoneAndLifelinePostsAreRefused) {
    bool ran = false;
    std::shared_ptr<detail::ExecutorLifeline> lifeline;
    {
        QtExecutor executor;
        lifeline = executor.lifeline();
        executor.post([&] { ran = true; });
        executor.postAfter(Duration::zero(), [&] { ran = true; });
    }
    spinFor(30ms);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(lifeline->post([&] { ran = true; }));
}

TEST(QtExecutor, RunsCoroutinesWithSleepsAndCancellation) {
    QtExecutor executor;
    auto sleeper = [](Duration delay) -> Task<int> {
        co_await sleep(delay);
        co_return 7;
    };
    auto finishing = spawn(executor, sleeper(seconds(0.02)));
    auto cancelled = spawn(executor, sleeper(seconds(10)));
    ASSERT_TRUE(spinUntil([&] { return finishing.done(); }));
    EXPECT_EQ(finishing.result(), 7);
    cancelled.cancel();
    ASSERT_TRUE(spinUntil([&] { return cancelled.done(); }));
    EXPECT_THROW(cancelled.result(), CancellationError);
    // A cancelled sleep gives its timer back: an idle program keeps no timer armed.
    EXPECT_EQ(executor.pendingTimers(), 0u);
}

TEST(QtExecutor, WorkOnAnotherThreadResumesOnTheGuiThread) {
    QtExecutor executor;
    WorkerPool pool;
    const auto guiThread = std::this_thread::get_id();
    auto body = [&]() -> Task<bool> {
        auto job = [](const CancellationToken&) { return std::this_thread::get_id(); };
        const auto workerThread = co_await runOnWorker(pool, std::move(job));
        co_return workerThread != guiThread&& std::this_thread::get_id() == guiThread;
    };
    auto handle = spawn(executor, body());
    ASSERT_TRUE(spinUntil([&] { return handle.done(); }));
    EXPECT_TRUE(handle.result());
}

}  // namespace
}  // namespace nupo
