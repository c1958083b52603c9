#pragma once
// Programs started for the user: a file opener, a settings application. Each is found on PATH
// and started with an argument vector (never through a shell), with this program's
// environment, standard input from /dev/null, no descriptor of ours beyond the standard three,
// default signal handling, and a session of its own (it outlives us and is not hit by a
// terminal's Ctrl+C). A thread of the launcher reaps every child, so none is left a zombie
// while the launcher lives.
//
// Thread-safe. The destructor joins the reaper; children still running then are left running.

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

class ProcessLauncher {
public:
    ProcessLauncher();
    ProcessLauncher(const ProcessLauncher&) = delete;
    ProcessLauncher& operator=(const ProcessLauncher&) = delete;
    ~ProcessLauncher();

    // Starts argv[0] with `argv` and waits until it ends, `wait` has passed or `token` is
    // cancelled (then it answers stillRunning; the child goes on).
    LaunchOutcome run(const std::vector<std::string>& argv, Duration wait,
                      const CancellationToken& token = {});

    // Children started and not yet reaped.
    std::size_t runningCount() const;

private:
    struct Child {
        pid_t pid = -1;
        int pidfd = -1;
        std::optional<int> waitStatus;  // -1: reaped by someone else, status unknown
    };

    void reap();
    void wake();

    mutable std::mutex mutex_;
    std::condition_variable exited_;
    std::map<pid_t, std::shared_ptr<Child>> children_;
    bool stopping_ = false;
    int wakeFd_ = -1;
    std::thread reaper_;
};

}  // namespace nupo
