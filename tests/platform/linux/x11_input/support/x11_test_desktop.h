#pragma once
// What the desktop tests do as a person or another program would: keys and clicks sent with
// XTest over a connection of the test's own, top-level windows of "other applications" (a
// _NET_WM_PID of their own) that the window manager activates, and a bounded wait on the main
// loop.

#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/async/main_loop_executor.h"
#include "platform/linux/x11/x11_connection.h"

namespace nupo::testing_support {

// Runs `executor` until `done` holds or `timeout` has passed; returns `done()`.
bool runUntil(MainLoopExecutor& executor, const std::function<bool()>& done,
              std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
// Runs `executor` for `duration`.
void runFor(MainLoopExecutor& executor, std::chrono::milliseconds duration);

// The test's own connection to $DISPLAY. Keys it holds are released when it goes, so that no
// test leaves the server's keyboard in a state the next one would see.
class TestDesktop {
public:
    TestDesktop();
    TestDesktop(const TestDesktop&) = delete;
    TestDesktop& operator=(const TestDesktop&) = delete;
    ~TestDesktop();

    Display* display() const { return connection_->display(); }

    // The keycode that gives `keysym` without Shift (0 when none).
    KeyCode keycodeOf(KeySym keysym) const;
    // XTest presses and releases, sent and processed before they return.
    void keyDown(KeySym keysym);
    void keyUp(KeySym keysym);
    void keyDownAt(KeyCode keycode);
    void keyUpAt(KeyCode keycode);
    void tap(KeySym keysym);
    void click(unsigned button);
    void releaseEverything();

    // A mapped top-level window whose _NET_WM_PID is `pid`.
    Window createWindow(const std::string& title, unsigned long pid);
    void destroyWindow(Window window);
    // Asks the window manager to activate `window` and waits until _NET_ACTIVE_WINDOW says so.
    bool activate(Window window);
    Window activeWindow();

private:
    std::unique_ptr<x11::X11Connection> connection_;
    Display* display_;
    std::vector<KeyCode> held_;
    std::vector<Window> windows_;
};

// A process of the test's, with its standard input and output on pipes. When the object goes
// the process is asked to end (its input closed, or SIGTERM), then killed, and reaped.
class ChildProcess {
public:
    enum class Ending { closeInput, terminate };
    // `quiet`: its standard error goes nowhere.
    explicit ChildProcess(const std::vector<std::string>& argv, Ending ending = Ending::closeInput,
                          bool quiet = false);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    bool started() const { return pid_ > 0; }
    int pid() const { return pid_; }
    // The next line of its output without the line break; false at the end or after `timeout`.
    bool readLine(std::string& line, std::chrono::milliseconds timeout);
    // Reads lines until one equals `expected`; false at the end or after `timeout`.
    bool waitForLine(const std::string& expected, std::chrono::milliseconds timeout);

private:
    Ending ending_;
    int pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string buffer_;
};

}  // namespace nupo::testing_support
