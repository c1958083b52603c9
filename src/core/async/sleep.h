#pragma once
// Suspensions on the executor's continuous clock. A cancelled sleep ends at once with
// CancellationError; nothing here blocks a thread.

#include <coroutine>
#include <exception>
#include <memory>

#include "core/async/cancellation.h"
#include "core/async/executor.h"
#include "core/async/task.h"
#include "core/model/instant.h"

namespace nupo {

namespace detail {

struct SleepState {
    std::coroutine_handle<> handle;
    Executor* executor = nullptr;
    std::shared_ptr<ExecutorLifeline> lifeline;  // for the cancelling thread
    TimerId timer = 0;
    bool finished = false;  // touched on the executor's thread only
    bool cancelled = false;
};

struct SleepAwaiter {
    Duration delay;
    std::shared_ptr<SleepState> state;
    std::shared_ptr<CancellationState> cancellation;
    CancellationState::CallbackId callback = 0;

    bool await_ready() const noexcept { return false; }

    template <TaskPromise P>
    bool await_suspend(std::coroutine_handle<P> awaiting) {
        const TaskContext& context = awaiting.promise().context_;
        cancellation = context.cancellation;
        state = std::make_shared<SleepState>();
        if (cancellation && cancellation->isCancelled()) {
            state->cancelled = true;
            return false;
        }
        state->handle = awaiting;
        state->executor = context.executor;
        state->lifeline = context.executor->lifeline();
        state->timer = state->executor->postAfter(delay, [s = state] {
            if (s->finished) return;
            s->finished = true;
            s->handle.resume();
        });
        if (cancellation) {
            // The cancelling thread may be any thread: hop to the executor before resuming
            // (if it still exists).
            callback = cancellation->addCallback([s = state] {
                s->lifeline->post([s] {
                    if (s->finished) return;
                    s->finished = true;
                    s->cancelled = true;
                    s->executor->cancelTimer(s->timer);
                    s->handle.resume();
                });
            });
        }
        return true;
    }

    void await_resume() {
        if (cancellation) cancellation->removeCallback(callback);
        if (state->cancelled) throw CancellationError();
    }
};

struct YieldAwaiter {
    bool await_ready() const noexcept { return false; }
    template <TaskPromise P>
    void await_suspend(std::coroutine_handle<P> awaiting) {
        awaiting.promise().context_.executor->post([awaiting] { awaiting.resume(); });
    }
    void await_resume() const noexcept {}
};

}  // namespace detail

// Suspends for `delay` on the current executor's clock; CancellationError when the task is
// cancelled before or during the wait.
inline Task<void> sleep(Duration delay) {
    // A named awaiter, not a temporary: see the g++ 12 note in task.h.
    detail::SleepAwaiter awaiter{delay, {}, {}, 0};
    co_await awaiter;
}

// Lets the jobs already queued on the executor run first.
inline detail::YieldAwaiter yieldNow() noexcept { return {}; }

// The timer side of a time limit: sleeps for `limit`, then throws `error`.
template <class T>
Task<T> failAfter(Duration limit, std::exception_ptr error) {
    co_await sleep(limit);
    std::rethrow_exception(error);
}

}  // namespace nupo
