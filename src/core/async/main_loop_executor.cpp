#include "core/async/main_loop_executor.h"

#include <chrono>

namespace nupo {

MainLoopExecutor::~MainLoopExecutor() {
    severLifeline();
    destroyPendingTasks();
}

void MainLoopExecutor::post(Job job) {
    {
        std::lock_guard lock(mutex_);
        ready_.push_back(std::move(job));
    }
    wake_.notify_all();
}

TimerId MainLoopExecutor::postAfter(Duration delay, Job job) {
    TimerId id;
    {
        std::lock_guard lock(mutex_);
        id = ++lastTimer_;
        const Instant deadline = now() + (delay < Duration::zero() ? Duration::zero() : delay);
        timers_.emplace(TimerKey{deadline, id}, std::move(job));
        deadlines_.emplace(id, deadline);
    }
    wake_.notify_all();
    return id;
}

void MainLoopExecutor::cancelTimer(TimerId id) {
    std::lock_guard lock(mutex_);
    const auto it = deadlines_.find(id);
    if (it == deadlines_.end()) return;
    timers_.erase(TimerKey{it->second, id});
    deadlines_.erase(it);
}

Instant MainLoopExecutor::now() const { return std::chrono::steady_clock::now(); }

void MainLoopExecutor::runUntil(const std::function<bool()>& done) {
    while (!done()) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            for (;;) {
                if (!ready_.empty()) {
                    job = std::move(ready_.front());
                    ready_.pop_front();
                    break;
                }
                if (!timers_.empty()) {
                    auto it = timers_.begin();
                    if (it->first.deadline <= now()) {
                        job = std::move(it->second);
                        deadlines_.erase(it->first.id);
                        timers_.erase(it);
                        break;
                    }
                    wake_.wait_until(lock, it->first.deadline);
                } else {
                    wake_.wait(lock);
                }
            }
        }
        job();
    }
}

}  // namespace nupo
