#pragma once
// The command line's main loop on the real continuous clock. Whoever calls run*() is the
// executor's thread; any thread may post.

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "core/async/executor.h"
#include "core/async/spawn.h"
#include "core/async/task.h"
#include "core/model/instant.h"

namespace nupo {

class MainLoopExecutor final : public Executor {
public:
    MainLoopExecutor() = default;
    MainLoopExecutor(const MainLoopExecutor&) = delete;
    MainLoopExecutor& operator=(const MainLoopExecutor&) = delete;
    ~MainLoopExecutor() override;

    void post(Job job) override;
    TimerId postAfter(Duration delay, Job job) override;
    void cancelTimer(TimerId id) override;
    Instant now() const override;

    // Runs jobs and due timers, sleeping in between, until `done()` is true (checked after
    // every job).
    void runUntil(const std::function<bool()>& done);

    // Spawns `task`, runs the loop until it ends and returns its result (or rethrows).
    template <class T>
    T runUntilComplete(Task<T> task) {
        auto handle = spawn(*this, std::move(task));
        runUntil([&] { return handle.done(); });
        return handle.result();
    }

private:
    struct TimerKey {
        Instant deadline;
        TimerId id;
        bool operator<(const TimerKey& other) const {
            return deadline != other.deadline ? deadline < other.deadline : id < other.id;
        }
    };

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    TimerId lastTimer_ = 0;
    std::deque<Job> ready_;
    std::map<TimerKey, Job> timers_;
    std::map<TimerId, Instant> deadlines_;
};

}  // namespace nupo
