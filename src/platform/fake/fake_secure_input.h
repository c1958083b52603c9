#pragma once
// Secure keyboard entry as a flag the test sets, or turns on from a given instant of an
// executor's clock (checked at each query). Counts the queries, so a test can tell whether the
// question was asked at all.

#include <mutex>
#include <optional>

#include "app/ports/secure_input.h"
#include "core/async/executor.h"
#include "core/model/instant.h"

namespace nupo::fake {

class FakeSecureInput final : public SecureInput {
public:
    explicit FakeSecureInput(bool enabled = false) : enabled_(enabled) {}

    // Also drops a pending enableAt.
    void setEnabled(bool enabled);
    // On from `at` on `clock` (the clock must outlive the queries), off before it.
    void enableAt(const Executor& clock, Instant at);

    bool isSecureEventInputEnabled() override;

    int queryCount() const;

private:
    mutable std::mutex mutex_;
    bool enabled_;
    const Executor* clock_ = nullptr;
    std::optional<Instant> enabledFrom_;
    int queries_ = 0;
};

}  // namespace nupo::fake
