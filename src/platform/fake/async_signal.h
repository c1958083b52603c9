#pragma once
// What the fake engines wait on: a task suspends in wait() until someone calls notifyAll(),
// or until the task is cancelled. A wait that nobody ever notifies is a hang that only
// cancellation ends, which is exactly what the fakes need to script.
//
// Single-threaded: wait() and notifyAll() run on the executor of the waiting tasks.

#include <coroutine>
#include <memory>
#include <vector>

#include "core/async/cancellation.h"
#include "core/async/executor.h"
#include "core/async/task.h"

namespace nupo::fake {

class AsyncSignal {
public:
    AsyncSignal() = default;
    AsyncSignal(const AsyncSignal&) = delete;
    AsyncSignal& operator=(const AsyncSignal&) = delete;

    // Ends at the next notifyAll(); CancellationError when the task is (or gets) cancelled.
    Task<void> wait() {
        // A named awaiter, not a temporary: see the g++ 12 note in task.h.
        Awaiter awaiter{this, {}, {}, 0};
        co_await awaiter;
    }

    // Resumes every current waiter (on its executor, not inline).
    void notifyAll() {
        auto waiters = std::move(waiters_);
        waiters_.clear();
        for (auto& waiter : waiters) {
            waiter->executor->post([w = waiter] { w->resume(false); });
        }
    }

    std::size_t waiterCount() const noexcept { return waiters_.size(); }

private:
    struct WaitState {
        std::coroutine_handle<> handle;
        Executor* executor = nullptr;
        bool finished = false;
        bool cancelled = false;

        void resume(bool byCancellation) {
            if (finished) return;
            finished = true;
            cancelled = byCancellation;
            handle.resume();
        }
    };

    struct Awaiter {
        AsyncSignal* signal;
        std::shared_ptr<WaitState> state;
        std::shared_ptr<detail::CancellationState> cancellation;
        detail::CancellationState::CallbackId callback;

        bool await_ready() const noexcept { return false; }

        template <detail::TaskPromise P>
        bool await_suspend(std::coroutine_handle<P> awaiting) {
            const detail::TaskContext& context = awaiting.promise().context_;
            cancellation = context.cancellation;
            state = std::make_shared<WaitState>();
            if (cancellation && cancellation->isCancelled()) {
                state->cancelled = true;
                return false;
            }
            state->handle = awaiting;
            state->executor = context.executor;
            signal->waiters_.push_back(state);
            if (cancellation) {
                callback =
                    cancellation->addCallback([s = state] { s->executor->post([s] { s->resume(true); }); });
            }
            return true;
        }

        void await_resume() {
            if (cancellation) cancellation->removeCallback(callback);
            if (state->cancelled) throw CancellationError();
        }
    };

    std::vector<std::shared_ptr<WaitState>> waiters_;
};

}  // namespace nupo::fake
