#pragma once
// Blocking work off the executor's thread. runOnWorker() hands a function to a worker thread
// and suspends the calling task; the task resumes on the executor it came from. The function
// gets the task's cancellation token to poll. When the task is cancelled it resumes at once
// with CancellationError and the function is left to notice the token and end in the
// background; its result is dropped. So a function must own everything it uses (capture by
// value, or shared_ptr).
//
//     auto job = [engine, file](const CancellationToken& t) { return engine->recognise(file, t); };
//     std::string text = co_await runOnWorker(pool, std::move(job));
//
// (The lambda is named first: see the g++ 12 note in task.h.)

#include <atomic>
#include <coroutine>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/async/cancellation.h"
#include "core/async/executor.h"
#include "core/async/task.h"

namespace nupo {

// Runs each submitted job on a thread of its own, so a job that hangs never holds up the
// next one. The destructor waits for every job, so make jobs honour their cancellation token.
// A job that ends after the executor it would resume on has gone posts nowhere.
class WorkerPool {
public:
    WorkerPool() = default;
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    ~WorkerPool();

    void submit(std::function<void()> job);
    // Jobs submitted and not yet finished.
    std::size_t activeJobs() const;

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    void reapFinishedLocked();

    mutable std::mutex mutex_;
    std::vector<Worker> workers_;
};

namespace detail {

template <class R>
struct WorkerState {
    std::function<R(const CancellationToken&)> function;
    CancellationToken token;
    std::coroutine_handle<> handle;
    Executor* executor = nullptr;
    std::shared_ptr<ExecutorLifeline> lifeline;  // for the worker and the cancelling thread
    std::optional<StoredResult<R>> value;        // written by the worker before it posts
    std::exception_ptr error;
    bool finished = false;   // executor thread only
    bool cancelled = false;  // executor thread only

    void run() {
        try {
            if constexpr (std::is_void_v<R>) {
                function(token);
                value.emplace();
            } else {
                value.emplace(function(token));
            }
        } catch (...) {
            error = std::current_exception();
        }
        function = nullptr;  // free captures on the worker, not later on the executor
    }
};

template <class R>
struct WorkerAwaiter {
    WorkerPool& pool;
    std::function<R(const CancellationToken&)> function;
    std::shared_ptr<WorkerState<R>> state;
    std::shared_ptr<CancellationState> cancellation;
    CancellationState::CallbackId callback = 0;

    // A frame destroyed while it waits (its executor went) takes its callback along: the
    // callback holds the state, whose token holds the callback.
    ~WorkerAwaiter() {
        if (cancellation) cancellation->removeCallback(callback);
    }

    bool await_ready() const noexcept { return false; }

    template <TaskPromise P>
    bool await_suspend(std::coroutine_handle<P> awaiting) {
        const TaskContext& context = awaiting.promise().context_;
        cancellation = context.cancellation;
        state = std::make_shared<WorkerState<R>>();
        if (cancellation && cancellation->isCancelled()) {
            state->cancelled = true;
            return false;
        }
        state->function = std::move(function);
        state->token = CancellationToken(cancellation);
        state->handle = awaiting;
        state->executor = context.executor;
        state->lifeline = context.executor->lifeline();
        state->executor->externalWorkStarted();
        pool.submit([s = state] {
            s->run();
            s->lifeline->post([s] {
                if (s->finished) return;
                s->finished = true;
                s->executor->externalWorkEnded();
                s->handle.resume();
            });
        });
        if (cancellation) {
            callback = cancellation->addCallback([s = state] {
                s->lifeline->post([s] {
                    if (s->finished) return;
                    s->finished = true;
                    s->cancelled = true;
                    s->executor->externalWorkEnded();
                    s->handle.resume();
                });
            });
        }
        return true;
    }

    R await_resume() {
        if (cancellation) cancellation->removeCallback(std::exchange(callback, 0));
        // Whatever a cancelled function returned or threw, the caller sees a cancellation.
        if (state->cancelled || (cancellation && cancellation->isCancelled())) {
            throw CancellationError();
        }
        if (state->error) std::rethrow_exception(state->error);
        if constexpr (!std::is_void_v<R>) return std::move(*state->value);
    }
};

}  // namespace detail

// Runs `function(token)` on a worker of `pool` and resumes on the current executor.
template <class F>
auto runOnWorker(WorkerPool& pool, F function) -> Task<std::invoke_result_t<F&, const CancellationToken&>> {
    using R = std::invoke_result_t<F&, const CancellationToken&>;
    // A named awaiter, not a temporary: see the g++ 12 note in task.h.
    detail::WorkerAwaiter<R> awaiter{pool, std::move(function), {}, {}, 0};
    co_return co_await awaiter;
}

}  // namespace nupo
