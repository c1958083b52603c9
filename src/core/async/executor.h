#pragma once
// Where tasks run. An executor runs its jobs one at a time on one thread (the main thread in
// the program), so state touched only by its tasks needs no locks. Other threads may post.

#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "core/model/instant.h"

namespace nupo {

using TimerId = std::uint64_t;

class Executor;

namespace detail {

// Lets work that ends at an arbitrary time (a cancellation from any thread, a worker finishing)
// post back without knowing whether the executor still exists: once the executor is gone its
// posts go nowhere, and what waited on them stays suspended.
class ExecutorLifeline {
public:
    explicit ExecutorLifeline(Executor* executor) noexcept : executor_(executor) {}
    // False when the executor has gone.
    bool post(std::function<void()> job);
    void sever() noexcept {
        std::lock_guard lock(mutex_);
        executor_ = nullptr;
    }

private:
    std::mutex mutex_;
    Executor* executor_;
};

}  // namespace detail

class Executor {
public:
    using Job = std::function<void()>;

    Executor() : lifeline_(std::make_shared<detail::ExecutorLifeline>(this)) {}
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;
    virtual ~Executor() { lifeline_->sever(); }

    // Runs `job` after the jobs already posted. Safe from any thread.
    virtual void post(Job job) = 0;
    // Runs `job` once the continuous clock has reached now() + delay (a negative delay counts
    // as zero). Timers with the same deadline run in the order they were set. Safe from any
    // thread.
    virtual TimerId postAfter(Duration delay, Job job) = 0;
    // Drops a timer that has not fired yet; does nothing otherwise. Safe from any thread.
    virtual void cancelTimer(TimerId id) = 0;
    // The executor's continuous clock.
    virtual Instant now() const = 0;

    // A task of this executor started / stopped waiting for work on another thread that will
    // post back (runOnWorker calls them on the executor's thread). The manual executor keeps
    // its virtual clock still while such work is under way; others ignore them.
    virtual void externalWorkStarted() {}
    virtual void externalWorkEnded() {}

    // For posting from code that may outlive the executor.
    const std::shared_ptr<detail::ExecutorLifeline>& lifeline() const noexcept { return lifeline_; }

    // For spawn(): the frames of the tasks started here that have not ended (a task's frame
    // frees itself when it ends). Safe from any thread.
    void adoptTask(std::coroutine_handle<> root) {
        std::lock_guard lock(tasksMutex_);
        tasks_.insert(root.address());
    }
    void forgetTask(std::coroutine_handle<> root) noexcept {
        std::lock_guard lock(tasksMutex_);
        tasks_.erase(root.address());
    }

protected:
    // Called first thing by the destructor of every executor, before its queues go: a post that
    // arrives later is dropped.
    void severLifeline() noexcept { lifeline_->sever(); }

    // Called next: a task still waiting (on a timer, a post that will never run, a signal) can
    // no longer be resumed, so its frame is destroyed, and with the frame's locals the tasks
    // it awaits. Without this every task pending at quit would leak. What the destructors of
    // those locals start in turn goes the same way.
    void destroyPendingTasks() noexcept {
        for (int round = 0; round < 100; ++round) {
            std::unordered_set<void*> pending;
            {
                std::lock_guard lock(tasksMutex_);
                pending.swap(tasks_);
            }
            if (pending.empty()) return;
            for (void* frame : pending) std::coroutine_handle<>::from_address(frame).destroy();
        }
    }

private:
    std::shared_ptr<detail::ExecutorLifeline> lifeline_;
    std::mutex tasksMutex_;
    std::unordered_set<void*> tasks_;
};

namespace detail {

inline bool ExecutorLifeline::post(std::function<void()> job) {
    // Held across the post so that the executor cannot go away in the middle of it.
    std::lock_guard lock(mutex_);
    if (!executor_) return false;
    executor_->post(std::move(job));
    return true;
}

}  // namespace detail

}  // namespace nupo
