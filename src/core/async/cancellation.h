#pragma once
// Cooperative cancellation. A task owns one cancellation state; awaiting a child task shares it,
// race() links a fresh state per contender, spawn() starts a new one. Cancelling is thread-safe
// and never blocks; whoever waits on the state observes it at its next checkpoint.

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace nupo {

// What every cancelled wait, check or race throws.
class CancellationError : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

// Whether a caught failure is a cancellation (so it must be rethrown, never mapped).
inline bool isCancellation(const std::exception_ptr& failure) {
    if (!failure) return false;
    try {
        std::rethrow_exception(failure);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

namespace detail {

class CancellationState {
public:
    using CallbackId = std::uint64_t;

    bool isCancelled() const noexcept { return cancelled_.load(std::memory_order_acquire); }

    // Sets the flag once and runs the registered callbacks on this thread.
    void cancel() {
        std::vector<std::pair<CallbackId, std::function<void()>>> callbacks;
        {
            std::lock_guard lock(mutex_);
            if (cancelled_.load(std::memory_order_relaxed)) return;
            cancelled_.store(true, std::memory_order_release);
            callbacks.swap(callbacks_);
        }
        for (auto& [id, callback] : callbacks) callback();
    }

    // Runs `callback` once on cancellation; at once (and returns 0) when already cancelled.
    CallbackId addCallback(std::function<void()> callback) {
        {
            std::lock_guard lock(mutex_);
            if (!cancelled_.load(std::memory_order_relaxed)) {
                const CallbackId id = ++lastId_;
                callbacks_.emplace_back(id, std::move(callback));
                return id;
            }
        }
        callback();
        return 0;
    }

    // Forgets a callback that has not run. A callback already running on another thread is
    // not waited for, so callbacks must own what they touch.
    void removeCallback(CallbackId id) {
        if (id == 0) return;
        std::lock_guard lock(mutex_);
        for (auto it = callbacks_.begin(); it != callbacks_.end(); ++it) {
            if (it->first == id) {
                callbacks_.erase(it);
                return;
            }
        }
    }

private:
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    CallbackId lastId_ = 0;
    std::vector<std::pair<CallbackId, std::function<void()>>> callbacks_;
};

}  // namespace detail

// Unregisters its callback when destroyed.
class CancellationRegistration {
public:
    CancellationRegistration() = default;
    CancellationRegistration(std::shared_ptr<detail::CancellationState> state,
                             detail::CancellationState::CallbackId id)
        : state_(std::move(state)), id_(id) {}
    CancellationRegistration(CancellationRegistration&& other) noexcept
        : state_(std::move(other.state_)), id_(std::exchange(other.id_, 0)) {}
    CancellationRegistration& operator=(CancellationRegistration&& other) noexcept {
        if (this != &other) {
            reset();
            state_ = std::move(other.state_);
            id_ = std::exchange(other.id_, 0);
        }
        return *this;
    }
    CancellationRegistration(const CancellationRegistration&) = delete;
    CancellationRegistration& operator=(const CancellationRegistration&) = delete;
    ~CancellationRegistration() { reset(); }

    void reset() {
        if (state_) state_->removeCallback(id_);
        state_.reset();
        id_ = 0;
    }

private:
    std::shared_ptr<detail::CancellationState> state_;
    detail::CancellationState::CallbackId id_ = 0;
};

// Read side of a cancellation state; cheap to copy, safe to poll from any thread.
// A default-constructed token is never cancelled.
class CancellationToken {
public:
    CancellationToken() = default;
    explicit CancellationToken(std::shared_ptr<detail::CancellationState> state) : state_(std::move(state)) {}

    bool isCancelled() const noexcept { return state_ && state_->isCancelled(); }
    void throwIfCancelled() const {
        if (isCancelled()) throw CancellationError();
    }
    // `callback` runs once, on the cancelling thread (at once when already cancelled). It must
    // be short, must not throw and must own what it touches.
    [[nodiscard]] CancellationRegistration onCancel(std::function<void()> callback) const {
        if (!state_) return {};
        const auto id = state_->addCallback(std::move(callback));
        return CancellationRegistration(state_, id);
    }

private:
    std::shared_ptr<detail::CancellationState> state_;
};

// Write side, for cancelling work that is not a spawned task (tests, adapters).
class CancellationSource {
public:
    CancellationSource() : state_(std::make_shared<detail::CancellationState>()) {}
    CancellationToken token() const { return CancellationToken(state_); }
    void cancel() const { state_->cancel(); }
    bool isCancelled() const noexcept { return state_->isCancelled(); }

private:
    std::shared_ptr<detail::CancellationState> state_;
};

}  // namespace nupo
