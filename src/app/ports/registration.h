#pragma once
// A registration with a platform source (an event monitor, a notification observer). Keeping
// the token keeps the registration; destroying or resetting it unregisters, once.

#include <functional>
#include <utility>

namespace nupo {

class Registration {
public:
    Registration() = default;
    explicit Registration(std::function<void()> unregister) : unregister_(std::move(unregister)) {}
    Registration(Registration&& other) noexcept : unregister_(std::exchange(other.unregister_, {})) {}
    Registration& operator=(Registration&& other) noexcept {
        if (this != &other) {
            reset();
            unregister_ = std::exchange(other.unregister_, {});
        }
        return *this;
    }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration() { reset(); }

    bool active() const noexcept { return static_cast<bool>(unregister_); }
    void reset() {
        if (auto unregister = std::exchange(unregister_, {})) unregister();
    }

private:
    std::function<void()> unregister_;
};

}  // namespace nupo
