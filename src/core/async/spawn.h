#pragma once
// spawn(): starts a task on an executor as a task of its own (its own cancellation), and
// returns a handle to cancel and observe it. Dropping the handle does not stop the task.

#include <cassert>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/async/cancellation.h"
#include "core/async/executor.h"
#include "core/async/task.h"

namespace nupo {

namespace detail {

// A fire-and-forget coroutine that frees itself when it ends; until then its executor holds it,
// and destroys it if the executor goes first.
struct RootCoroutine {
    struct promise_type : PromiseBase {
        promise_type() = default;
        promise_type(const promise_type&) = delete;
        promise_type& operator=(const promise_type&) = delete;
        ~promise_type() {
            if (owner_) owner_->forgetTask(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        Executor* owner_ = nullptr;

        RootCoroutine get_return_object() noexcept {
            return RootCoroutine{std::coroutine_handle<promise_type>::from_promise(*this)};
        }
        std::suspend_always initial_suspend() const noexcept { return {}; }
        std::suspend_never final_suspend() const noexcept { return {}; }
        void return_void() const noexcept {}
        void unhandled_exception() const noexcept { std::terminate(); }
    };
    std::coroutine_handle<promise_type> handle;

    // Gives the coroutine its context and queues its first step.
    void start(Executor& executor, std::shared_ptr<CancellationState> cancellation) {
        handle.promise().context_ = TaskContext{&executor, std::move(cancellation)};
        handle.promise().owner_ = &executor;
        executor.adoptTask(handle);
        executor.post([h = handle] { h.resume(); });
    }
};

template <class T>
struct HandleState {
    std::shared_ptr<CancellationState> cancellation = std::make_shared<CancellationState>();
    mutable std::mutex mutex;
    bool done = false;
    std::optional<StoredResult<T>> value;
    std::exception_ptr error;
    std::vector<std::pair<Executor*, std::coroutine_handle<>>> waiters;
    std::vector<std::pair<Executor*, std::function<void()>>> callbacks;

    void finish(std::optional<StoredResult<T>> v, std::exception_ptr e) {
        std::vector<std::pair<Executor*, std::coroutine_handle<>>> w;
        std::vector<std::pair<Executor*, std::function<void()>>> c;
        {
            std::lock_guard lock(mutex);
            value = std::move(v);
            error = std::move(e);
            done = true;
            w.swap(waiters);
            c.swap(callbacks);
        }
        for (auto& [executor, handle] : w) executor->post([h = handle] { h.resume(); });
        for (auto& [executor, callback] : c) executor->post(std::move(callback));
    }

    T result() const {
        std::lock_guard lock(mutex);
        assert(done);
        if (error) std::rethrow_exception(error);
        if constexpr (!std::is_void_v<T>) return *value;
    }
};

template <class T>
RootCoroutine runSpawned(Task<T> task, std::shared_ptr<HandleState<T>> state) {
    std::optional<StoredResult<T>> value;
    std::exception_ptr error;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            value.emplace();
        } else {
            value.emplace(co_await std::move(task));
        }
    } catch (...) {
        error = std::current_exception();
    }
    state->finish(std::move(value), std::move(error));
}

}  // namespace detail

template <class T = void>
class TaskHandle {
public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<detail::HandleState<T>> state) : state_(std::move(state)) {}

    bool valid() const noexcept { return static_cast<bool>(state_); }

    // Asks the task to stop; it ends with CancellationError at its next checkpoint. On an
    // empty handle these do nothing and answer false.
    void cancel() const {
        if (state_) state_->cancellation->cancel();
    }
    bool isCancelled() const noexcept { return state_ && state_->cancellation->isCancelled(); }
    bool done() const {
        if (!state_) return false;
        std::lock_guard lock(state_->mutex);
        return state_->done;
    }
    // The result of a finished task (a copy), or its exception rethrown.
    T result() const { return state_->result(); }

    // `callback` runs on `executor` after the task has ended (soon, when it already has).
    void onCompletion(Executor& executor, std::function<void()> callback) const {
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->done) {
                state_->callbacks.emplace_back(&executor, std::move(callback));
                return;
            }
        }
        executor.post(std::move(callback));
    }

    // Awaiting a handle waits for the task to end and yields its result. Cancelling the
    // awaiting task does not cancel this one.
    struct Awaiter {
        std::shared_ptr<detail::HandleState<T>> state;
        bool await_ready() const {
            std::lock_guard lock(state->mutex);
            return state->done;
        }
        template <detail::TaskPromise P>
        bool await_suspend(std::coroutine_handle<P> awaiting) {
            std::lock_guard lock(state->mutex);
            if (state->done) return false;
            state->waiters.emplace_back(awaiting.promise().context_.executor, awaiting);
            return true;
        }
        T await_resume() const { return state->result(); }
    };
    Awaiter operator co_await() const { return Awaiter{state_}; }

private:
    std::shared_ptr<detail::HandleState<T>> state_;
};

// Starts `task` on `executor` (its first step is posted, not run inline).
template <class T>
TaskHandle<T> spawn(Executor& executor, Task<T> task) {
    auto state = std::make_shared<detail::HandleState<T>>();
    auto root = detail::runSpawned<T>(std::move(task), state);
    root.start(executor, state->cancellation);
    return TaskHandle<T>(std::move(state));
}

}  // namespace nupo
