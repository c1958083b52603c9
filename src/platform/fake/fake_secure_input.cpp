#include "platform/fake/fake_secure_input.h"

namespace nupo::fake {

void FakeSecureInput::setEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    enabled_ = enabled;
    clock_ = nullptr;
    enabledFrom_.reset();
}

void FakeSecureInput::enableAt(const Executor& clock, Instant at) {
    std::lock_guard lock(mutex_);
    enabled_ = false;
    clock_ = &clock;
    enabledFrom_ = at;
}

bool FakeSecureInput::isSecureEventInputEnabled() {
    std::lock_guard lock(mutex_);
    ++queries_;
    if (clock_ && enabledFrom_ && !(clock_->now() < *enabledFrom_)) {
        enabled_ = true;
    }
    return enabled_;
}

int FakeSecureInput::queryCount() const {
    std::lock_guard lock(mutex_);
    return queries_;
}

}  // namespace nupo::fake
