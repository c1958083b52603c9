#pragma once
// The real Wayland clients the clipboard tests talk to (wl-copy, wl-paste): started with
// posix_spawn, fed and read through pipes with a deadline, killed and reaped when the handle
// goes, so no test leaves a process behind.

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nupo {
class Pasteboard;
}

namespace nupo::wayland_test {

class Client {
public:
    // `input` goes to the program's standard input, which is then closed (unless `keepInputOpen`:
    // then when the handle goes or closeInput() is called); its output is collected by finish()
    // or read as it comes with readSome(). Throws when the spawn fails.
    explicit Client(const std::vector<std::string>& argv, const std::string& input = {},
                    bool keepInputOpen = false);
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    // Kills (SIGKILL) and reaps.
    ~Client();

    struct Finished {
        std::string output;
        std::optional<int> exitCode;  // nullopt when it had to be killed or died of a signal
    };
    // Everything until the program ends, at most `timeout`.
    Finished finish(std::chrono::milliseconds timeout);
    // What the program has written so far, waiting at most `wait` for a first byte; empty at
    // its end.
    std::string readSome(std::chrono::milliseconds wait);
    void closeInput();
    pid_t pid() const { return pid_; }
    bool running();
    void signal(int number);
    void kill();

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int in_ = -1;
    bool reaped_ = false;
    std::optional<int> exitCode_;
};

// Runs a program to its end (killed after `timeout`).
Client::Finished run(const std::vector<std::string>& argv, const std::string& input = {},
                     std::chrono::milliseconds timeout = std::chrono::seconds(10));

// wl-copy holding `bytes` under `type` until the handle goes, returned once `watcher` has seen
// the selection change (at most 3 s).
std::unique_ptr<Client> holdWithWlCopy(const Pasteboard& watcher, const std::string& bytes,
                                       const std::string& type, bool primary = false);

// What wl-paste reads from the clipboard (or, with primary, the primary selection).
std::optional<std::string> pasted(const std::string& type, bool primary = false);
std::vector<std::string> pastedTypes(bool primary = false);
// The same with a type listed again dropped, in the order first listed: what another client
// holds, as a reader takes it. KWin shows wl-paste one of wl-copy's types twice, sway once.
std::vector<std::string> distinctPastedTypes(bool primary = false);

}  // namespace nupo::wayland_test
