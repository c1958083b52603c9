#include "platform/linux/x11_input/support/x11_test_desktop.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace nupo::testing_support {

bool runUntil(MainLoopExecutor& executor, const std::function<bool()>& done,
              std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool expired = false;
    // A tick now and then, so that a condition changed on another thread is seen too.
    std::function<void()> tick;
    TimerId timer = 0;
    tick = [&] {
        if (std::chrono::steady_clock::now() >= deadline) {
            expired = true;
            return;
        }
        timer = executor.postAfter(std::chrono::milliseconds(5), tick);
    };
    tick();
    executor.runUntil([&] { return done() || expired; });
    executor.cancelTimer(timer);
    return done();
}

void runFor(MainLoopExecutor& executor, std::chrono::milliseconds duration) {
    runUntil(
        executor, [] { return false; }, duration);
}

TestDesktop::TestDesktop() : connection_(x11::X11Connection::open({})) {
    if (!connection_) throw std::runtime_error("no X display: run inside scripts/desktop-session");
    display_ = connection_->display();
    // Clicks land on the bare root window, away from the windows of the tests and the tray: a
    // window manager's click-to-focus grab on a window would hold the pointer's events back
    // behind later keys.
    XTestFakeMotionEvent(display_, 0, 5, DisplayHeight(display_, 0) - 5, CurrentTime);
    XSync(display_, False);
}

TestDesktop::~TestDesktop() {
    releaseEverything();
    for (Window window : windows_) XDestroyWindow(display_, window);
    XSync(display_, False);
}

KeyCode TestDesktop::keycodeOf(KeySym keysym) const {
    int minKeycode = 0, maxKeycode = 0;
    XDisplayKeycodes(display_, &minKeycode, &maxKeycode);
    for (int keycode = minKeycode; keycode <= maxKeycode; ++keycode) {
        if (XkbKeycodeToKeysym(display_, static_cast<KeyCode>(keycode), 0, 0) == keysym) {
            return static_cast<KeyCode>(keycode);
        }
    }
    return 0;
}

void TestDesktop::keyDownAt(KeyCode keycode) {
    XTestFakeKeyEvent(display_, keycode, True, CurrentTime);
    XSync(display_, False);
    held_.push_back(keycode);
}

void TestDesktop::keyUpAt(KeyCode keycode) {
    XTestFakeKeyEvent(display_, keycode, False, CurrentTime);
    XSync(display_, False);
    held_.erase(std::remove(held_.begin(), held_.end(), keycode), held_.end());
}

void TestDesktop::keyDown(KeySym keysym) { keyDownAt(keycodeOf(keysym)); }
void TestDesktop::keyUp(KeySym keysym) { keyUpAt(keycodeOf(keysym)); }

void TestDesktop::tap(KeySym keysym) {
    keyDown(keysym);
    keyUp(keysym);
}

void TestDesktop::click(unsigned button) {
    XTestFakeButtonEvent(display_, button, True, CurrentTime);
    XTestFakeButtonEvent(display_, button, False, CurrentTime);
    XSync(display_, False);
}

void TestDesktop::releaseEverything() {
    while (!held_.empty()) keyUpAt(held_.back());
}

Window TestDesktop::createWindow(const std::string& title, unsigned long pid) {
    const int screen = DefaultScreen(display_);
    const Window window = XCreateSimpleWindow(display_, RootWindow(display_, screen), 100, 100, 300, 200, 0,
                                              BlackPixel(display_, screen), WhitePixel(display_, screen));
    XStoreName(display_, window, title.c_str());
    XChangeProperty(display_, window, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = True;
    XSetWMHints(display_, window, &hints);
    // User time 0: the window manager must not give it the focus on its own, so that only
    // activate() changes the active window.
    const unsigned long userTime = 0;
    XChangeProperty(display_, window, XInternAtom(display_, "_NET_WM_USER_TIME", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&userTime), 1);
    XMapWindow(display_, window);
    windows_.push_back(window);
    // Mapped by the window manager, which activation needs.
    for (int i = 0; i < 300; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return window;
}

void TestDesktop::destroyWindow(Window window) {
    XDestroyWindow(display_, window);
    XSync(display_, False);
    windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
}

Window TestDesktop::activeWindow() {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window result = None;
    if (XGetWindowProperty(display_, DefaultRootWindow(display_),
                           XInternAtom(display_, "_NET_ACTIVE_WINDOW", False), 0, 1, False, XA_WINDOW, &type,
                           &format, &count, &after, &data) == Success &&
        data && count == 1) {
        result = *reinterpret_cast<Window*>(data);
    }
    if (data) XFree(data);
    return result;
}

bool TestDesktop::activate(Window window) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < deadline) {
        // Source 2: a pager, which the window manager obeys without focus-stealing checks.
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2;
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, DefaultRootWindow(display_), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XSync(display_, False);
        for (int i = 0; i < 10; ++i) {
            if (activeWindow() == window) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return false;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, Ending ending, bool quiet)
    : ending_(ending) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (quiet) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    output_ = out[0];
}

ChildProcess::~ChildProcess() {
    if (input_ >= 0) close(input_);
    if (pid_ > 0) {
        if (ending_ == Ending::terminate) kill(pid_, SIGTERM);
        for (int i = 0; i < 50; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    if (output_ >= 0) close(output_);
}

bool ChildProcess::readLine(std::string& line, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (const auto end = buffer_.find('\n'); end != std::string::npos) {
            line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || output_ < 0) return false;
        pollfd fd{output_, POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
        char chunk[512];
        const ssize_t n = read(output_, chunk, sizeof chunk);
        if (n <= 0) return false;
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

bool ChildProcess::waitForLine(const std::string& expected, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string line;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !readLine(line, left)) return false;
        if (line == expected) return true;
    }
}

}  // namespace nupo::testing_support
