#pragma once
// Real programs for the desktop tests: started with pipes to talk to, and always ended (and
// reaped) when the test lets go of them.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nupo::testing {

class ChildProgram {
public:
    // Starts argv (found on PATH) with its standard input and output on pipes of ours.
    // Standard error is the test's. Check started().
    explicit ChildProgram(std::vector<std::string> argv);
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;
    ~ChildProgram();

    bool started() const noexcept { return pid_ > 0; }
    pid_t pid() const noexcept { return pid_; }

    // One line of its output without the newline; nullopt after `timeout` or at its end.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Reads lines until one starts with `prefix`; returns it.
    std::optional<std::string> waitForLine(const std::string& prefix,
                                           std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool writeLine(const std::string& line);

    // SIGTERM, then SIGKILL after a moment; reaps it. Safe to call twice.
    void stop();
    // Whether it has ended (reaps it if so).
    bool hasExited();

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string pending_;
    bool reaped_ = false;
};

// Polls `condition` every 20 ms until it holds or `timeout` passes.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Runs a program to its end; its exit status, or -1 when it could not run.
int runProgram(const std::vector<std::string>& argv);

// Asks the window manager to activate the window and waits until it is active.
bool activateWindow(unsigned long window);

// Whether the test runs inside the private desktop session.
bool inDesktopSession();

// org.a11y.Status.IsEnabled on the session bus; nullopt when it cannot be read / set.
std::optional<bool> accessibilityBusEnabled();
bool setAccessibilityBusEnabled(bool enabled);

// Sets the accessibility switch for one test and puts back what it was.
class AccessibilitySwitch {
public:
    explicit AccessibilitySwitch(bool enabled);
    AccessibilitySwitch(const AccessibilitySwitch&) = delete;
    AccessibilitySwitch& operator=(const AccessibilitySwitch&) = delete;
    ~AccessibilitySwitch();

private:
    std::optional<bool> original_;
};

}  // namespace nupo::testing
