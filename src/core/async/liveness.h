#pragma once
// Tells callbacks and suspended tasks whether the object they were made by is still there. The
// object holds a `Liveness` and ends it first thing in its destructor; a callback holds a
// `LiveRef` and asks it for the object each time it runs. Both are used on the main thread,
// where the object dies: a `LiveRef` on another thread is only carried, never asked.

#include <memory>

namespace nupo {

template <class T>
class LiveRef {
public:
    LiveRef() noexcept = default;

    // The object, or nullptr once it has gone (or begun to go).
    T* get() const noexcept {
        const auto locked = token_.lock();
        return locked ? *locked : nullptr;
    }

private:
    template <class>
    friend class Liveness;
    explicit LiveRef(std::weak_ptr<T*> token) noexcept : token_(std::move(token)) {}

    std::weak_ptr<T*> token_;
};

template <class T>
class Liveness {
public:
    explicit Liveness(T* owner) : token_(std::make_shared<T*>(owner)) {}
    Liveness(const Liveness&) = delete;
    Liveness& operator=(const Liveness&) = delete;

    LiveRef<T> ref() const noexcept { return LiveRef<T>(token_); }
    // From here on every ref answers nullptr.
    void end() noexcept { token_.reset(); }

private:
    std::shared_ptr<T*> token_;
};

}  // namespace nupo
