#include "platform/linux/process/process_launcher.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

#include "core/io/executable_file.h"

extern char** environ;

namespace nupo {

namespace {

using namespace std::chrono_literals;

// Without pidfds (old kernels) the reaper looks this often.
constexpr int fallbackPollMs = 100;
// A cancelled wait is noticed within this.
constexpr auto cancellationPoll = 50ms;

// glibc 2.36 declares pidfd_open without C linkage for C++; the system call itself is plain.
int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

class SpawnAttributes {
public:
    SpawnAttributes() {
        ::posix_spawnattr_init(&attributes_);
        ::posix_spawn_file_actions_init(&actions_);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    ~SpawnAttributes() {
        ::posix_spawn_file_actions_destroy(&actions_);
        ::posix_spawnattr_destroy(&attributes_);
    }

    // 0 or an errno. A quiet child writes nothing to our terminal either.
    int prepare(bool quiet) {
        sigset_t none;
        sigemptyset(&none);
        sigset_t all;
        sigfillset(&all);
        int error = ::posix_spawnattr_setsigmask(&attributes_, &none);
        if (!error) error = ::posix_spawnattr_setsigdefault(&attributes_, &all);
        if (!error) {
            error = ::posix_spawnattr_setflags(
                &attributes_,
                static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID));
        }
        if (!error)
            error = ::posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        for (const int output : {STDOUT_FILENO, STDERR_FILENO}) {
            if (quiet && !error)
                error = ::posix_spawn_file_actions_addopen(&actions_, output, "/dev/null", O_WRONLY, 0);
        }
        // Our X, D-Bus and pipe descriptors stay ours, whoever forgot CLOEXEC.
        if (!error) error = ::posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
        return error;
    }

    const posix_spawnattr_t* attributes() const { return &attributes_; }
    const posix_spawn_file_actions_t* actions() const { return &actions_; }

private:
    posix_spawnattr_t attributes_;
    posix_spawn_file_actions_t actions_;
};

LaunchOutcome outcomeOf(int waitStatus) {
    LaunchOutcome outcome;
    outcome.kind = LaunchOutcome::Kind::exited;
    if (waitStatus == -1) return outcome;  // reaped elsewhere: nothing says it failed
    if (WIFEXITED(waitStatus)) {
        outcome.exitCode = WEXITSTATUS(waitStatus);
    } else if (WIFSIGNALED(waitStatus)) {
        outcome.signal = WTERMSIG(waitStatus);
    }
    return outcome;
}

}  // namespace

std::string LaunchOutcome::describe(const std::string& program) const {
    switch (kind) {
        case Kind::exited:
            if (signal != 0) return program + " がシグナル " + std::to_string(signal) + " で終了しました";
            if (exitCode != 0)
                return program + " が終了コード " + std::to_string(exitCode) + " で終了しました";
            return program + " は正常に終了しました";
        case Kind::stillRunning: return program + " を起動しました";
        case Kind::notStarted:
            if (error == ENOENT) return program + " が見つかりません";
            return program + " を起動できませんでした: " + std::strerror(error);
    }
    return program;
}

std::optional<std::filesystem::path> findOnPath(const std::string& name) {
    if (name.find('/') != std::string::npos) {
        if (isExecutableFile(name)) return std::filesystem::path(name);
        return std::nullopt;
    }
    const char* path = std::getenv("PATH");
    return findExecutableInPath(name, path ? path : "/usr/local/bin:/usr/bin:/bin");
}

ProcessLauncher::ProcessLauncher() {
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    reaper_ = std::thread([this] { reap(); });
}

ProcessLauncher::~ProcessLauncher() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake();
    reaper_.join();
    for (auto& [pid, child] : children_) {
        if (child->pidfd >= 0) ::close(child->pidfd);
    }
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

std::size_t ProcessLauncher::runningCount() const {
    std::lock_guard lock(mutex_);
    return children_.size();
}

void ProcessLauncher::wake() {
    if (wakeFd_ < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
}

int ProcessLauncher::spawnChild(const std::vector<std::string>& argv, bool service,
                                const std::shared_ptr<Child>& child) {
    if (argv.empty() || argv.front().empty()) return EINVAL;
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    SpawnAttributes spawn;
    if (const int error = spawn.prepare(service)) return error;
    {
        // Registered under the lock, so the reaper cannot miss an early exit.
        std::lock_guard lock(mutex_);
        pid_t pid = -1;
        const int error =
            ::posix_spawnp(&pid, args[0], spawn.actions(), spawn.attributes(), args.data(), environ);
        if (error != 0) return error;
        child->pid = pid;
        child->pidfd = openPidfd(pid);
        child->service = service;
        children_[pid] = child;
    }
    wake();
    return 0;
}

LaunchOutcome ProcessLauncher::run(const std::vector<std::string>& argv, Duration wait,
                                   const CancellationToken& token) {
    LaunchOutcome outcome;
    auto child = std::make_shared<Child>();
    if (const int error = spawnChild(argv, false, child)) {
        outcome.error = error;
        return outcome;
    }

    const Instant deadline = std::chrono::steady_clock::now() + wait;
    std::unique_lock lock(mutex_);
    while (!child->waitStatus) {
        if (token.isCancelled()) break;
        const Instant now = std::chrono::steady_clock::now();
        if (now >= deadline) break;
        exited_.wait_for(lock, std::min<Duration>(deadline - now, cancellationPoll));
    }
    if (!child->waitStatus) {
        outcome.kind = LaunchOutcome::Kind::stillRunning;
        outcome.pid = child->pid;
        return outcome;
    }
    outcome = outcomeOf(*child->waitStatus);
    outcome.pid = child->pid;
    return outcome;
}

class ProcessLauncher::Service final : public ServiceProcess {
public:
    Service(ProcessLauncher& launcher, std::shared_ptr<Child> child)
        : launcher_(launcher), child_(std::move(child)) {}
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;
    ~Service() override { stop(); }

    int processId() const override { return child_->pid; }

    std::optional<ServiceExit> exit() const override {
        std::lock_guard lock(launcher_.mutex_);
        if (!child_->waitStatus) return std::nullopt;
        const LaunchOutcome outcome = outcomeOf(*child_->waitStatus);
        return ServiceExit{outcome.exitCode, outcome.signal};
    }

    void stop() override {
        {
            std::lock_guard lock(launcher_.mutex_);
            launcher_.requestStop(*child_);
        }
        launcher_.wake();
    }

private:
    ProcessLauncher& launcher_;
    std::shared_ptr<Child> child_;
};

std::unique_ptr<ServiceProcess> ProcessLauncher::startService(const ServiceRequest& request) {
    auto child = std::make_shared<Child>();
    child->stopGrace = request.stopGrace;
    if (const int error = spawnChild(request.argv, true, child)) {
        throw std::system_error(error, std::generic_category(),
                                request.argv.empty() ? std::string() : request.argv.front());
    }
    return std::make_unique<Service>(*this, std::move(child));
}

void ProcessLauncher::requestStop(Child& child) {
    // Once reaped its id may belong to someone else: never signal it then.
    if (child.waitStatus || child.killAt) return;
    ::kill(-child.pid, SIGTERM);
    child.killAt = std::chrono::steady_clock::now() + child.stopGrace;
}

bool ProcessLauncher::reapIfEnded(Child& child) {
    if (child.service) {
        siginfo_t info{};
        const int looked = ::waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if (looked == 0 && info.si_pid != child.pid) return false;
        if (looked != 0 && errno == EINTR) return false;
        // Its zombie still holds the group's id: the rest of the group goes with it.
        if (looked == 0) ::kill(-child.pid, SIGKILL);
    }
    int status = 0;
    const pid_t result = ::waitpid(child.pid, &status, WNOHANG);
    if (result == 0) return false;
    if (result == child.pid) {
        child.waitStatus = status;
    } else if (errno == EINTR) {
        return false;
    } else {
        // ECHILD: someone else (SIGCHLD ignored, a waitpid(-1)) reaped it.
        child.waitStatus = -1;
    }
    if (child.pidfd >= 0) ::close(child.pidfd);
    child.pidfd = -1;
    return true;
}

void ProcessLauncher::reap() {
    std::vector<pollfd> fds;
    std::vector<std::shared_ptr<Child>> watched;
    for (;;) {
        bool anyWithoutPidfd = false;
        // Until the next service is due to be killed; -1: no such deadline.
        int timeoutMs = -1;
        fds.assign(1, pollfd{wakeFd_, POLLIN, 0});
        watched.clear();
        {
            std::lock_guard lock(mutex_);
            const Instant now = std::chrono::steady_clock::now();
            bool anyService = false;
            for (const auto& [pid, child] : children_) {
                if (child->service) {
                    anyService = true;
                    // At the end every service is stopped, each within its grace period.
                    if (stopping_) requestStop(*child);
                    if (child->killAt && !child->killed) {
                        if (now >= *child->killAt) {
                            ::kill(-child->pid, SIGKILL);
                            child->killed = true;
                        } else {
                            const auto left =
                                std::chrono::ceil<std::chrono::milliseconds>(*child->killAt - now).count();
                            const int due = static_cast<int>(std::min<long long>(left, 60'000));
                            timeoutMs = timeoutMs < 0 ? due : std::min(timeoutMs, due);
                        }
                    }
                }
                watched.push_back(child);
                if (child->pidfd >= 0) {
                    fds.push_back(pollfd{child->pidfd, POLLIN, 0});
                } else {
                    anyWithoutPidfd = true;
                }
            }
            if (stopping_ && !anyService) return;
        }
        if (anyWithoutPidfd) timeoutMs = timeoutMs < 0 ? fallbackPollMs : std::min(timeoutMs, fallbackPollMs);
        const int ready = ::poll(fds.data(), fds.size(), timeoutMs);
        if (ready < 0 && errno != EINTR) {
            // Nothing sensible is left to wait on; look again shortly.
            std::this_thread::sleep_for(std::chrono::milliseconds(fallbackPollMs));
        }
        if (fds[0].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto read = ::read(wakeFd_, &count, sizeof count);
        }

        bool anyExited = false;
        std::lock_guard lock(mutex_);
        for (const auto& child : watched) {
            if (!reapIfEnded(*child)) continue;
            children_.erase(child->pid);
            anyExited = true;
        }
        if (anyExited) exited_.notify_all();
    }
}

}  // namespace nupo
