#pragma once
// Other programs for the clipboard tests (xclip, or this test program started again as a
// selection owner): started with posix_spawn, their output read with a deadline, killed and
// reaped when the handle goes, so no test leaves a process behind.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace nupo::x11_test {

class ChildProcess {
public:
    // stdin from `stdinPath` (or /dev/null), stdout into a pipe we read, stderr to /dev/null.
    // `environment` entries (NAME=value) are added to ours. Throws when the spawn fails.
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {},
                 const std::string& stdinPath = "/dev/null");
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Kills (SIGKILL) and reaps.
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    // The next line of output without its newline; nullopt at the deadline or at the end.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);
    // Everything until the program closes its output, at most `timeout`; then its exit status
    // (nullopt when it had to be killed or died of a signal).
    struct Finished {
        std::string output;
        std::optional<int> exitCode;
    };
    Finished finish(std::chrono::milliseconds timeout);
    void signal(int number);
    // Kills and reaps now.
    void kill();
    bool running();

private:
    bool readSome(std::chrono::steady_clock::time_point deadline);

    pid_t pid_ = -1;
    int out_ = -1;
    bool reaped_ = false;
    std::optional<int> exitCode_;
    std::string buffer_;
    bool ended_ = false;
};

// Runs a program to its end (killed after `timeout`) and gives its output and status.
ChildProcess::Finished runProgram(const std::vector<std::string>& argv,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace nupo::x11_test
