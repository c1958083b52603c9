#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/async/async.h"

namespace nupo {
namespace {

struct TimeLimitError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Timing : public ::testing::Test {
protected:
    ManualExecutor executor;
    Instant start = executor.now();

    double elapsed() const { return secondsBetween(start, executor.now()); }

    // A contender that finishes after `after` seconds, recording whether it was cancelled.
    Task<std::string> work(double after, std::string text, bool* cancelled = nullptr) {
        try {
            co_await sleep(seconds(after));
        } catch (const CancellationError&) {
            if (cancelled) *cancelled = true;
            throw;
        }
        co_return text;
    }

    Task<std::string> timer(double limit) {
        return failAfter<std::string>(seconds(limit), std::make_exception_ptr(TimeLimitError("too slow")));
    }
};

TEST_F(Timing, SleepEndsExactlyAtItsDeadline) {
    auto body = [this]() -> Task<double> {
        co_await sleep(seconds(1.5));
        co_return elapsed();
    };
    auto handle = spawn(executor, body());
    executor.advance(seconds(1.4999));
    EXPECT_FALSE(handle.done());
    executor.advance(seconds(0.0001));
    ASSERT_TRUE(handle.done());
    EXPECT_DOUBLE_EQ(handle.result(), 1.5);
}

TEST_F(Timing, ZeroAndNegativeSleepsEndWithoutMovingTheClock) {
    auto body = []() -> Task<int> {
        co_await sleep(Duration::zero());
        co_await sleep(seconds(-3));
        co_return 1;
    };
    auto handle = spawn(executor, body());
    executor.runUntilIdle();
    ASSERT_TRUE(handle.done());
    EXPECT_EQ(executor.now(), start);
}

TEST_F(Timing, TimersWithTheSameDeadlineFireInTheOrderTheyWereSet) {
    std::vector<int> order;
    executor.postAfter(seconds(2), [&] { order.push_back(1); });
    executor.postAfter(seconds(1), [&] { order.push_back(0); });
    executor.postAfter(seconds(2), [&] { order.push_back(2); });
    const TimerId dropped = executor.postAfter(seconds(2), [&] { order.push_back(99); });
    executor.postAfter(seconds(-5), [&] { order.push_back(-1); });
    executor.cancelTimer(dropped);
    executor.runUntilNothingScheduled();
    EXPECT_EQ(order, (std::vector<int>{-1, 0, 1, 2}));
    EXPECT_DOUBLE_EQ(elapsed(), 2.0);
}

TEST_F(Timing, RaceWorkFinishingFirstWinsAndTheTimerIsCancelled) {
    auto handle = spawn(executor, race(work(44, "text"), timer(45)));
    executor.advance(seconds(44));
    ASSERT_TRUE(handle.done());
    EXPECT_EQ(handle.result(), std::optional<std::string>("text"));
    EXPECT_EQ(executor.pendingTimers(), 0u);
}

TEST_F(Timing, RaceTimerFinishingFirstFailsAndCancelsTheWork) {
    bool workCancelled = false;
    auto handle = spawn(executor, race(work(46, "late", &workCancelled), timer(45)));
    executor.advance(seconds(44.999));
    EXPECT_FALSE(handle.done());
    executor.advance(seconds(0.001));
    ASSERT_TRUE(handle.done());
    EXPECT_TRUE(workCancelled);
    EXPECT_THROW(handle.result(), TimeLimitError);
    EXPECT_EQ(executor.pendingTimers(), 0u);
}

TEST_F(Timing, RaceFailureOfAContenderEndsTheRace) {
    bool workCancelled = false;
    auto failingSoon = []() -> Task<std::string> {
        co_await sleep(seconds(1));
        throw std::logic_error("broken");
    };
    auto handle = spawn(executor, race(failingSoon(), work(10, "x", &workCancelled)));
    executor.advance(seconds(1));
    ASSERT_TRUE(handle.done());
    EXPECT_THROW(handle.result(), std::logic_error);
    EXPECT_TRUE(workCancelled);
}

TEST_F(Timing, RaceOfNothingYieldsNoResult) {
    EXPECT_EQ(executor.runUntilComplete(race(std::vector<Task<int>>{})), std::nullopt);
}

TEST_F(Timing, CancellingTheCallerCancelsEveryContender) {
    bool firstCancelled = false;
    bool secondCancelled = false;
    auto handle = spawn(executor, race(work(10, "a", &firstCancelled), work(20, "b", &secondCancelled)));
    executor.advance(seconds(5));
    handle.cancel();
    executor.runUntilIdle();
    ASSERT_TRUE(handle.done());
    EXPECT_TRUE(firstCancelled);
    EXPECT_TRUE(secondCancelled);
    EXPECT_THROW(handle.result(), CancellationError);
    EXPECT_EQ(executor.pendingTimers(), 0u);
}

TEST_F(Timing, ACancelledCallerNeverSeesAnotherError) {
    // A platform call that reports its interruption as an error of its own.
    auto interrupted = []() -> Task<std::string> {
        try {
            co_await sleep(seconds(10));
        } catch (const CancellationError&) {
        }
        throw std::runtime_error("interrupted");
    };
    auto handle = spawn(executor, race(interrupted(), timer(45)));
    executor.advance(seconds(1));
    handle.cancel();
    executor.runUntilIdle();
    ASSERT_TRUE(handle.done());
    EXPECT_THROW(handle.result(), CancellationError);
}

TEST_F(Timing, RaceReturnsOnlyAfterTheLoserHasEnded) {
    // The loser waits on something that ignores cancellation for 3 more seconds; the race
    // must wait for it, because contenders may borrow from the caller's frame.
    bool loserEnded = false;
    auto independent = []() -> Task<void> { co_await sleep(seconds(3)); };
    auto stubborn = [&]() -> Task<std::string> {
        try {
            co_await sleep(seconds(100));
        } catch (const CancellationError&) {
        }
        co_await spawn(co_await currentExecutor(), independent());
        loserEnded = true;
        co_return "loser";
    };
    auto handle = spawn(executor, race(work(1, "winner"), stubborn()));
    executor.advance(seconds(1));
    EXPECT_FALSE(handle.done());
    executor.advance(seconds(3));
    ASSERT_TRUE(handle.done());
    EXPECT_TRUE(loserEnded);
    EXPECT_EQ(handle.result(), std::optional<std::string>("winner"));
}

TEST_F(Timing, NestedRacesCancelInnerContendersFromOutside) {
    bool innerCancelled = false;
    auto inner = [&]() -> Task<std::string> {
        auto r = co_await race(work(50, "inner", &innerCancelled), timer(60));
        co_return r.value_or("none");
    };
    auto handle = spawn(executor, race(inner(), timer(35)));
    executor.advance(seconds(35));
    ASSERT_TRUE(handle.done());
    EXPECT_TRUE(innerCancelled);
    EXPECT_THROW(handle.result(), TimeLimitError);
    EXPECT_EQ(executor.pendingTimers(), 0u);
}

TEST(ManualExecutorStall, RunUntilReportsATaskThatCanNeverEnd) {
    ManualExecutor executor;
    auto stuck = spawn(executor, []() -> Task<void> { co_await yieldNow(); }());
    executor.runUntilIdle();
    EXPECT_TRUE(stuck.done());
    EXPECT_THROW(executor.runUntil([] { return false; }, std::chrono::milliseconds(10)), std::runtime_error);
}

}  // namespace
}  // namespace nupo
