#pragma once
// Programs started for the user (a file opener, a settings application) and services the
// program runs for itself (see service_launcher.h). Each is started with an argument vector
// (never through a shell), with this program's environment, standard input from /dev/null, no
// descriptor of ours beyond the standard three, default signal handling, and a session of its
// own (not hit by a terminal's Ctrl+C); a service's output goes to /dev/null too. A thread of
// the launcher reaps every child, so none is left a zombie while the launcher lives, and ends
// what is left of a service that is stopped once its grace period has passed.
//
// Thread-safe. The destructor stops the services still running and waits for them (each at
// most its grace period), then joins the reaper; programs started for the user that are still
// running then are left running.

#include <sys/types.h>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/ports/service_launcher.h"
#include "core/async/cancellation.h"
#include "core/model/instant.h"

namespace nupo {

struct LaunchOutcome {
    enum class Kind {
        // Ended within the wait: see exitCode / signal.
        exited,
        // Still running when the wait ended (a settings window stays open).
        stillRunning,
        // Could not be started: see error (ENOENT when it is not installed).
        notStarted,
    };
    Kind kind = Kind::notStarted;
    pid_t pid = -1;    // when started
    int exitCode = 0;  // exited normally
    int signal = 0;    // killed by this signal (exitCode is then meaningless)
    int error = 0;     // errno when not started

    // Started and neither failed nor was killed within the wait.
    bool succeeded() const noexcept {
        return kind == Kind::stillRunning || (kind == Kind::exited && signal == 0 && exitCode == 0);
    }
    // "xdg-open が終了コード 4 で終了しました" and the like, for the user.
    std::string describe(const std::string& program) const;

    bool operator==(const LaunchOutcome&) const = default;
};

// The executable `name` would run as: itself when it holds a slash, else the first executable
// file of that name in PATH.
std::optional<std::filesystem::path> findOnPath(const std::string& name);

class ProcessLauncher final : public ServiceLauncher {
public:
    ProcessLauncher();
    ProcessLauncher(const ProcessLauncher&) = delete;
    ProcessLauncher& operator=(const ProcessLauncher&) = delete;
    ~ProcessLauncher() override;

    // Starts argv[0] with `argv` and waits until it ends, `wait` has passed or `token` is
    // cancelled (then it answers stillRunning; the child goes on).
    LaunchOutcome run(const std::vector<std::string>& argv, Duration wait,
                      const CancellationToken& token = {});

    // Started in a group of its own that it leads; see ServiceLauncher.
    std::unique_ptr<ServiceProcess> startService(const ServiceRequest& request) override;

    // Children started and not yet reaped.
    std::size_t runningCount() const;

private:
    struct Child {
        pid_t pid = -1;
        int pidfd = -1;
        std::optional<int> waitStatus;  // -1: reaped by someone else, status unknown
        // A service: its group goes with it, and stopping it is finished here.
        bool service = false;
        Duration stopGrace{};
        std::optional<Instant> killAt;  // asked to end; killed at this time
        bool killed = false;
    };
    class Service;

    // Starts argv[0] and registers it; an errno when it cannot be started.
    int spawnChild(const std::vector<std::string>& argv, bool service, const std::shared_ptr<Child>& child);
    // Under the lock.
    void requestStop(Child& child);
    void reap();
    // Under the lock: reaps `child` when it has ended; whether it has.
    bool reapIfEnded(Child& child);
    void wake();

    mutable std::mutex mutex_;
    std::condition_variable exited_;
    std::map<pid_t, std::shared_ptr<Child>> children_;
    bool stopping_ = false;
    int wakeFd_ = -1;
    std::thread reaper_;
};

}  // namespace nupo
