#include "core/async/manual_executor.h"

#include <stdexcept>

namespace nupo {

ManualExecutor::ManualExecutor(Instant start) : now_(start) {}

ManualExecutor::~ManualExecutor() {
    severLifeline();
    destroyPendingTasks();
}

void ManualExecutor::post(Job job) {
    {
        std::lock_guard lock(mutex_);
        ready_.push_back(std::move(job));
    }
    posted_.notify_all();
}

TimerId ManualExecutor::postAfter(Duration delay, Job job) {
    std::lock_guard lock(mutex_);
    const TimerId id = ++lastTimer_;
    const Instant deadline = now_ + (delay < Duration::zero() ? Duration::zero() : delay);
    timers_.emplace(TimerKey{deadline, id}, std::move(job));
    deadlines_.emplace(id, deadline);
    return id;
}

void ManualExecutor::cancelTimer(TimerId id) {
    std::lock_guard lock(mutex_);
    const auto it = deadlines_.find(id);
    if (it == deadlines_.end()) return;
    timers_.erase(TimerKey{it->second, id});
    deadlines_.erase(it);
}

Instant ManualExecutor::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

bool ManualExecutor::runOne() {
    Job job;
    {
        std::lock_guard lock(mutex_);
        if (ready_.empty()) return false;
        job = std::move(ready_.front());
        ready_.pop_front();
    }
    job();
    return true;
}

std::size_t ManualExecutor::runUntilIdle() {
    std::size_t count = 0;
    for (;;) {
        if (runOne() || fireNextTimerUpTo(now())) {
            ++count;
            continue;
        }
        return count;
    }
}

// Fires the earliest timer due at or before `limit`, moving the clock to its deadline.
bool ManualExecutor::fireNextTimerUpTo(Instant limit) {
    Job job;
    {
        std::lock_guard lock(mutex_);
        if (timers_.empty()) return false;
        auto it = timers_.begin();
        if (limit < it->first.deadline) return false;
        if (now_ < it->first.deadline) now_ = it->first.deadline;
        job = std::move(it->second);
        deadlines_.erase(it->first.id);
        timers_.erase(it);
    }
    job();
    return true;
}

void ManualExecutor::advance(Duration by) { advanceTo(now() + by); }

void ManualExecutor::advanceTo(Instant instant) {
    runUntilIdle();
    while (fireNextTimerUpTo(instant)) runUntilIdle();
    std::lock_guard lock(mutex_);
    if (now_ < instant) now_ = instant;
}

void ManualExecutor::runUntilNothingScheduled() {
    runUntilIdle();
    while (fireNextTimerUpTo(Instant::max())) runUntilIdle();
}

void ManualExecutor::externalWorkStarted() {
    std::lock_guard lock(mutex_);
    ++externalWork_;
}

void ManualExecutor::externalWorkEnded() {
    {
        std::lock_guard lock(mutex_);
        if (externalWork_ > 0) --externalWork_;
    }
    posted_.notify_all();
}

void ManualExecutor::runUntil(const std::function<bool()>& done, std::chrono::milliseconds realWait) {
    const auto stuck = [] {
        throw std::runtime_error("ManualExecutor: nothing left to run and the task has not ended");
    };
    while (!done()) {
        if (runOne()) continue;
        {
            std::unique_lock lock(mutex_);
            if (externalWork_ > 0) {
                if (!posted_.wait_for(lock, realWait,
                                      [&] { return !ready_.empty() || externalWork_ == 0; })) {
                    stuck();
                }
                continue;
            }
        }
        if (fireNextTimerUpTo(Instant::max())) continue;
        std::unique_lock lock(mutex_);
        if (!posted_.wait_for(lock, realWait,
                              [&] { return !ready_.empty() || !timers_.empty() || externalWork_ > 0; })) {
            stuck();
        }
    }
}

std::size_t ManualExecutor::externalWork() const {
    std::lock_guard lock(mutex_);
    return externalWork_;
}

std::size_t ManualExecutor::readyJobs() const {
    std::lock_guard lock(mutex_);
    return ready_.size();
}

std::size_t ManualExecutor::pendingTimers() const {
    std::lock_guard lock(mutex_);
    return timers_.size();
}

}  // namespace nupo
