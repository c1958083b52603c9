#pragma once
// race(): runs contenders side by side as child tasks of the caller; the first to finish
// decides. A value ends the race with that value, an exception with that exception; the other
// contenders are cancelled and the race returns only once all of them have ended, so nothing
// outlives the caller's frame. A cancelled caller cancels every contender and gets
// CancellationError unless a contender had already produced a value.
//
// The result is empty only when there was nothing to race; callers map that to their own
// "no result" error.
//
//     auto text = co_await race(recognise(file),
//                               failAfter<std::string>(seconds(45), timeoutError));

#include <cassert>
#include <coroutine>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/async/cancellation.h"
#include "core/async/executor.h"
#include "core/async/spawn.h"
#include "core/async/task.h"

namespace nupo {

namespace detail {

template <class T>
struct RaceState {
    Executor* executor = nullptr;
    std::coroutine_handle<> parent;
    std::vector<std::shared_ptr<CancellationState>> children;  // fixed before any child runs
    std::size_t remaining = 0;
    std::optional<T> value;
    std::exception_ptr error;
    bool decided = false;

    // On the executor's thread.
    void finish(std::size_t index, std::optional<T> v, std::exception_ptr e) {
        if (!decided) {
            decided = true;
            value = std::move(v);
            error = std::move(e);
            for (std::size_t i = 0; i < children.size(); ++i) {
                if (i != index) children[i]->cancel();
            }
        }
        if (--remaining == 0) executor->post([h = parent] { h.resume(); });
    }
};

template <class T>
RootCoroutine runContender(Task<T> task, std::shared_ptr<RaceState<T>> state, std::size_t index) {
    std::optional<T> value;
    std::exception_ptr error;
    try {
        value.emplace(co_await std::move(task));
    } catch (...) {
        error = std::current_exception();
    }
    state->finish(index, std::move(value), std::move(error));
}

template <class T>
struct RaceAwaiter {
    std::vector<Task<T>> contenders;
    std::shared_ptr<RaceState<T>> state;
    std::shared_ptr<CancellationState> parentCancellation;
    CancellationState::CallbackId link = 0;

    bool await_ready() const noexcept { return contenders.empty(); }

    template <TaskPromise P>
    void await_suspend(std::coroutine_handle<P> awaiting) {
        const TaskContext& context = awaiting.promise().context_;
        parentCancellation = context.cancellation;
        state = std::make_shared<RaceState<T>>();
        state->executor = context.executor;
        state->parent = awaiting;
        state->remaining = contenders.size();
        for (std::size_t i = 0; i < contenders.size(); ++i) {
            state->children.push_back(std::make_shared<CancellationState>());
        }
        if (parentCancellation) {
            link = parentCancellation->addCallback([s = state] {
                for (auto& child : s->children) child->cancel();
            });
        }
        for (std::size_t i = 0; i < contenders.size(); ++i) {
            auto root = runContender<T>(std::move(contenders[i]), state, i);
            root.start(*state->executor, state->children[i]);
        }
    }

    std::optional<T> await_resume() {
        if (!state) return std::nullopt;
        if (parentCancellation) parentCancellation->removeCallback(link);
        if (state->value) return std::move(state->value);
        if (parentCancellation && parentCancellation->isCancelled()) throw CancellationError();
        std::rethrow_exception(state->error);
    }
};

}  // namespace detail

template <class T>
    requires(!std::is_void_v<T>)
Task<std::optional<T>> race(std::vector<Task<T>> contenders) {
    // A named awaiter, not a temporary: see the g++ 12 note in task.h.
    detail::RaceAwaiter<T> awaiter{std::move(contenders), {}, {}, 0};
    co_return co_await awaiter;
}

template <class T, class... More>
    requires(!std::is_void_v<T> && (std::is_same_v<More, Task<T>> && ...))
Task<std::optional<T>> race(Task<T> first, More... more) {
    std::vector<Task<T>> contenders;
    contenders.reserve(1 + sizeof...(More));
    contenders.push_back(std::move(first));
    (contenders.push_back(std::move(more)), ...);
    detail::RaceAwaiter<T> awaiter{std::move(contenders), {}, {}, 0};
    co_return co_await awaiter;
}

}  // namespace nupo
