#pragma once
// The application's executor on the Qt GUI thread: jobs and timers run inside the event loop
// of QCoreApplication (or QApplication), so coroutines, widgets and the tray share one thread.
// Create it on the GUI thread after the application object; post from any thread.

#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "core/async/executor.h"
#include "core/model/instant.h"

namespace nupo {

class QtExecutor final : public Executor {
public:
    QtExecutor();
    QtExecutor(const QtExecutor&) = delete;
    QtExecutor& operator=(const QtExecutor&) = delete;
    ~QtExecutor() override;

    void post(Job job) override;
    TimerId postAfter(Duration delay, Job job) override;
    void cancelTimer(TimerId id) override;
    Instant now() const override;

    // Timers set and not yet fired or cancelled (for tests: an idle program keeps none armed).
    std::size_t pendingTimers() const;

private:
    class Receiver;
    struct TimerKey {
        Instant deadline;
        TimerId id;
        bool operator<(const TimerKey& other) const {
            return deadline != other.deadline ? deadline < other.deadline : id < other.id;
        }
    };

    void runReadyJobs();
    void runDueTimers();
    // Points the one Qt timer at the earliest deadline, or stops it; GUI thread only.
    void rearm();
    void requestRearm();

    std::unique_ptr<Receiver> receiver_;
    mutable std::mutex mutex_;
    std::deque<Job> ready_;
    bool drainPosted_ = false;
    bool rearmPosted_ = false;
    TimerId lastTimer_ = 0;
    std::map<TimerKey, Job> timers_;
    std::map<TimerId, Instant> deadlines_;
};

}  // namespace nupo
