#pragma once
// An executor on virtual time for tests: nothing runs until the test says so, and the clock
// moves only when the test advances it, so "45 s" costs nothing and is exact.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "core/async/executor.h"
#include "core/async/spawn.h"
#include "core/async/task.h"
#include "core/model/instant.h"

namespace nupo {

class ManualExecutor final : public Executor {
public:
    explicit ManualExecutor(Instant start = Instant{} + std::chrono::hours(1));
    ManualExecutor(const ManualExecutor&) = delete;
    ManualExecutor& operator=(const ManualExecutor&) = delete;
    ~ManualExecutor() override;

    void post(Job job) override;
    TimerId postAfter(Duration delay, Job job) override;
    void cancelTimer(TimerId id) override;
    Instant now() const override;
    void externalWorkStarted() override;
    void externalWorkEnded() override;

    // Runs the oldest ready job; false when there is none.
    bool runOne();
    // Runs ready jobs and timers already due, including what they post, until none is left.
    // The clock stays put. Returns how many ran.
    std::size_t runUntilIdle();
    // Moves the clock forward by `by`, firing due timers in deadline order with the clock at
    // each timer's deadline, and running ready jobs after each.
    void advance(Duration by);
    void advanceTo(Instant instant);
    // Runs ready jobs and advances to the next timer until nothing is scheduled.
    void runUntilNothingScheduled();
    // Runs until `done()` is true: ready jobs first; while a task waits for a worker thread,
    // waits (in real time) for it to post back, so blocking work takes no virtual time; then
    // the next timer. Throws std::runtime_error when nothing has happened for `realWait`.
    void runUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds realWait = std::chrono::seconds(10));

    // Spawns `task`, runs until it ends and returns its result (or rethrows).
    template <class T>
    T runUntilComplete(Task<T> task) {
        auto handle = spawn(*this, std::move(task));
        runUntil([&] { return handle.done(); });
        return handle.result();
    }

    std::size_t readyJobs() const;
    std::size_t pendingTimers() const;
    // Tasks waiting for a worker thread.
    std::size_t externalWork() const;

private:
    struct TimerKey {
        Instant deadline;
        TimerId id;
        bool operator<(const TimerKey& other) const {
            return deadline != other.deadline ? deadline < other.deadline : id < other.id;
        }
    };
    bool fireNextTimerUpTo(Instant limit);

    mutable std::mutex mutex_;
    std::condition_variable posted_;
    Instant now_;
    TimerId lastTimer_ = 0;
    std::deque<Job> ready_;
    std::map<TimerKey, Job> timers_;
    std::map<TimerId, Instant> deadlines_;
    std::size_t externalWork_ = 0;
};

}  // namespace nupo
