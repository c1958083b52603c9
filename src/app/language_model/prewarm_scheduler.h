#pragma once
// Loads the language model ahead of an English-mode dictation without holding up the main
// thread: each prewarm runs as a detached job on a worker thread at utility priority, and a
// new one starts only when the last started at least 30 s ago.

#include <chrono>
#include <optional>

#include "app/language_model/local_model_polisher.h"
#include "core/async/executor.h"
#include "core/async/worker_pool.h"
#include "core/model/instant.h"

namespace nupo {

class PrewarmScheduler {
public:
    static constexpr Duration minimumInterval = std::chrono::seconds(30);

    // `clock` gives the time (the main executor); `workers` runs the jobs and, since its
    // destructor waits for them, must be destroyed before `holder`.
    PrewarmScheduler(PrewarmSessionHolder& holder, WorkerPool& workers, const Executor& clock)
        : holder_(holder), workers_(workers), clock_(clock) {}
    PrewarmScheduler(const PrewarmScheduler&) = delete;
    PrewarmScheduler& operator=(const PrewarmScheduler&) = delete;

    // Main thread only. Starts a prewarm unless one started less than 30 s ago; true when it
    // did. Nothing waits for the job and its outcome is not looked at.
    bool prewarmPolisherIfNeeded();

    // When the last prewarm was started; nullopt before the first.
    std::optional<Instant> lastPrewarmAt() const noexcept { return lastPrewarmAt_; }

private:
    PrewarmSessionHolder& holder_;
    WorkerPool& workers_;
    const Executor& clock_;
    std::optional<Instant> lastPrewarmAt_;
};

}  // namespace nupo
