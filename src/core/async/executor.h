#pragma once
// Where tasks run. An executor runs its jobs one at a time on one thread (the main thread in
// the program), so state touched only by its tasks needs no locks. Other threads may post.

#include <cstdint>
#include <functional>

#include "core/model/instant.h"

namespace nupo {

using TimerId = std::uint64_t;

class Executor {
public:
    using Job = std::function<void()>;

    virtual ~Executor() = default;

    // Runs `job` after the jobs already posted. Safe from any thread.
    virtual void post(Job job) = 0;
    // Runs `job` once the continuous clock has reached now() + delay (a negative delay counts
    // as zero). Timers with the same deadline run in the order they were set. Safe from any
    // thread.
    virtual TimerId postAfter(Duration delay, Job job) = 0;
    // Drops a timer that has not fired yet; does nothing otherwise. Safe from any thread.
    virtual void cancelTimer(TimerId id) = 0;
    // The executor's continuous clock.
    virtual Instant now() const = 0;

    // A task of this executor started / stopped waiting for work on another thread that will
    // post back (runOnWorker calls them on the executor's thread). The manual executor keeps
    // its virtual clock still while such work is under way; others ignore them.
    virtual void externalWorkStarted() {}
    virtual void externalWorkEnded() {}
};

}  // namespace nupo
