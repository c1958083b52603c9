#pragma once
// Task<T>: a lazily started coroutine. Nothing runs until it is awaited (it then runs inside
// the awaiting task, sharing its executor and cancellation) or spawned (spawn.h). Exceptions
// propagate to the awaiter.
//
//     Task<int> answer() { co_await sleep(seconds(1)); co_return 42; }
//     Task<void> caller() { int v = co_await answer(); ... }
//
// The g++ 12 note. g++ 12.2 gets these forms wrong (clang does not); the coroutine ones at
// every optimisation level:
// - A temporary with a destructor in a full expression that holds a co_await is destroyed
//   twice: a braced aggregate (`v.push_back({name, co_await f()})`), an aggregate awaiter
//   (`co_await Awaiter{std::move(state)}`), a lambda whose captures have destructors
//   (`co_await runOnWorker(pool, [ptr] {...})`), a ?: of class type
//   (`std::string s = ready ? co_await f() : std::string()`). Name the value first:
//   `auto job = [ptr] {...}; co_await runOnWorker(pool, std::move(job));`,
//   `Awaiter awaiter{...}; co_await awaiter;`, `int n = co_await f(); v.push_back({name, n});`.
// - `if (co_await f())` in a coroutine that declares no local variable: the body never
//   runs and the task never ends. Name the result: `const bool b = co_await f(); if (b) ...`.
// - A temporary with a destructor left of && or || whose right side holds a co_await
//   (`std::string().empty() && co_await f()`) stops the compiler with an internal error.
// - Outside coroutines, from -O1 on: a fallback stored before a try is lost when the call
//   inside throws and the variable is then passed on by reference
//   (`Box b{42}; try { b = get(); } catch (...) {} use(b);` reads garbage).

#include <cassert>
#include <concepts>
#include <coroutine>
#include <exception>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/async/cancellation.h"
#include "core/async/executor.h"

namespace nupo {

template <class T = void>
class Task;

namespace detail {

// void results are stored as monostate.
template <class T>
using StoredResult = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

// What a running task knows about itself.
struct TaskContext {
    Executor* executor = nullptr;
    std::shared_ptr<CancellationState> cancellation;
};

struct PromiseBase {
    TaskContext context_;
    std::coroutine_handle<> continuation_;
    // Set while the awaiter that started this task is still on the stack: a task that ends
    // before suspending hands back to that awaiter instead of resuming the caller from deeper
    // in the stack. Loops of quick awaits then never grow the stack, whatever the compiler
    // makes of symmetric transfer (g++ without optimisation makes nested calls of it).
    bool starting_ = false;
    bool endedWhileStarting_ = false;
};

template <class P>
concept TaskPromise = std::derived_from<P, PromiseBase>;

struct FinalAwaiter {
    bool await_ready() const noexcept { return false; }
    template <class P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> self) noexcept {
        PromiseBase& promise = self.promise();
        if (promise.starting_) {
            promise.endedWhileStarting_ = true;
            return std::noop_coroutine();
        }
        if (auto next = promise.continuation_) return next;
        return std::noop_coroutine();
    }
    void await_resume() const noexcept {}
};

template <class T>
struct TaskPromiseImpl : PromiseBase {
    std::variant<std::monostate, T, std::exception_ptr> result_;

    Task<T> get_return_object() noexcept;
    std::suspend_always initial_suspend() const noexcept { return {}; }
    FinalAwaiter final_suspend() const noexcept { return {}; }
    template <class U>
        requires std::convertible_to<U&&, T>
    void return_value(U&& value) { result_.template emplace<1>(std::forward<U>(value)); }
    void unhandled_exception() noexcept { result_.template emplace<2>(std::current_exception()); }

    T takeResult() {
        if (result_.index() == 2) std::rethrow_exception(std::get<2>(result_));
        assert(result_.index() == 1);
        return std::move(std::get<1>(result_));
    }
};

template <>
struct TaskPromiseImpl<void> : PromiseBase {
    std::exception_ptr error_;

    Task<void> get_return_object() noexcept;
    std::suspend_always initial_suspend() const noexcept { return {}; }
    FinalAwaiter final_suspend() const noexcept { return {}; }
    void return_void() const noexcept {}
    void unhandled_exception() noexcept { error_ = std::current_exception(); }

    void takeResult() {
        if (error_) std::rethrow_exception(error_);
    }
};

// Base of awaiters that read the awaiting task's context and do not suspend.
struct ContextProbe {
    PromiseBase* promise = nullptr;
    bool await_ready() const noexcept { return false; }
    template <TaskPromise P>
    bool await_suspend(std::coroutine_handle<P> awaiting) noexcept {
        promise = &awaiting.promise();
        return false;
    }
    const TaskContext& context() const noexcept { return promise->context_; }
};

}  // namespace detail

template <class T>
class [[nodiscard]] Task {
public:
    using promise_type = detail::TaskPromiseImpl<T>;
    using Handle = std::coroutine_handle<promise_type>;
    using value_type = T;

    Task() = default;
    explicit Task(Handle handle) noexcept : handle_(handle) {}
    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            if (handle_) handle_.destroy();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() {
        if (handle_) handle_.destroy();
    }

    // False for a moved-from or default-constructed task.
    bool valid() const noexcept { return static_cast<bool>(handle_); }

    struct Awaiter {
        Handle child;
        bool await_ready() const noexcept { return false; }
        // All steps of a task run on its executor's thread, so no other thread can resume
        // the child while this runs.
        template <detail::TaskPromise P>
        bool await_suspend(std::coroutine_handle<P> awaiting) noexcept {
            auto& promise = child.promise();
            promise.context_ = awaiting.promise().context_;
            promise.continuation_ = awaiting;
            promise.starting_ = true;
            child.resume();
            promise.starting_ = false;
            return !promise.endedWhileStarting_;
        }
        T await_resume() { return child.promise().takeResult(); }
    };

    // Runs the task to its end inside the awaiting task. A task is awaited at most once.
    Awaiter operator co_await() && noexcept {
        assert(handle_);
        return Awaiter{handle_};
    }
    Awaiter operator co_await() & noexcept {
        assert(handle_);
        return Awaiter{handle_};
    }

    // For the runtime: the coroutine frame, whose ownership the caller takes over.
    Handle release() noexcept { return std::exchange(handle_, {}); }

private:
    Handle handle_;
};

namespace detail {

template <class T>
Task<T> TaskPromiseImpl<T>::get_return_object() noexcept {
    return Task<T>(std::coroutine_handle<TaskPromiseImpl<T>>::from_promise(*this));
}

inline Task<void> TaskPromiseImpl<void>::get_return_object() noexcept {
    return Task<void>(std::coroutine_handle<TaskPromiseImpl<void>>::from_promise(*this));
}

}  // namespace detail

// co_await checkCancellation(): throws CancellationError when the current task is cancelled.
inline auto checkCancellation() noexcept {
    struct Awaiter : detail::ContextProbe {
        void await_resume() const {
            const auto& state = context().cancellation;
            if (state && state->isCancelled()) throw CancellationError();
        }
    };
    return Awaiter{};
}

// co_await isCancelled(): whether the current task has been cancelled.
inline auto isCancelled() noexcept {
    struct Awaiter : detail::ContextProbe {
        bool await_resume() const noexcept {
            const auto& state = context().cancellation;
            return state && state->isCancelled();
        }
    };
    return Awaiter{};
}

// co_await currentCancellation(): a token for the current task, to poll or hand to other code.
inline auto currentCancellation() noexcept {
    struct Awaiter : detail::ContextProbe {
        CancellationToken await_resume() const { return CancellationToken(context().cancellation); }
    };
    return Awaiter{};
}

// co_await currentExecutor(): the executor the current task runs on.
inline auto currentExecutor() noexcept {
    struct Awaiter : detail::ContextProbe {
        Executor& await_resume() const noexcept {
            assert(context().executor);
            return *context().executor;
        }
    };
    return Awaiter{};
}

}  // namespace nupo
