#include "platform/linux/desktop/support/desktop_test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "platform/linux/glib/dbus_connection.h"

extern char** environ;

namespace nupo::testing {

namespace {

using Clock = std::chrono::steady_clock;

std::vector<char*> argvOf(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    return args;
}

}  // namespace

ChildProgram::ChildProgram(std::vector<std::string> argv) {
    int toChild[2];
    int fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0) return;
    if (::pipe2(fromChild, O_CLOEXEC) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    auto args = argvOf(argv);
    pid_t pid = -1;
    const int error = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    if (error != 0) {
        ::close(toChild[1]);
        ::close(fromChild[0]);
        return;
    }
    pid_ = pid;
    in_ = toChild[1];
    out_ = fromChild[0];
}

ChildProgram::~ChildProgram() { stop(); }

std::optional<std::string> ChildProgram::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (const auto end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        if (out_ < 0) return std::nullopt;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return std::nullopt;
        pollfd fd{out_, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(left)) <= 0) continue;
        char chunk[512];
        const ssize_t n = ::read(out_, chunk, sizeof chunk);
        if (n <= 0) {
            ::close(out_);
            out_ = -1;
            continue;
        }
        pending_.append(chunk, static_cast<std::size_t>(n));
    }
}

std::optional<std::string> ChildProgram::waitForLine(const std::string& prefix,
                                                     std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        auto line = readLine(left);
        if (!line) return std::nullopt;
        if (line->rfind(prefix, 0) == 0) return line;
    }
    return std::nullopt;
}

bool ChildProgram::writeLine(const std::string& line) {
    if (in_ < 0) return false;
    const std::string data = line + "\n";
    return ::write(in_, data.data(), data.size()) == static_cast<ssize_t>(data.size());
}

bool ChildProgram::hasExited() {
    if (pid_ <= 0 || reaped_) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) reaped_ = true;
    return reaped_;
}

void ChildProgram::stop() {
    if (in_ >= 0) {
        ::close(in_);
        in_ = -1;
    }
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGCONT);  // a test may have stopped it
        ::kill(pid_, SIGTERM);
        if (!waitUntil([this] { return hasExited(); }, std::chrono::seconds(2))) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            reaped_ = true;
        }
    }
    if (out_ >= 0) {
        ::close(out_);
        out_ = -1;
    }
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (condition()) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

int runProgram(const std::vector<std::string>& argv) {
    auto args = argvOf(argv);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool activateWindow(unsigned long window) {
    return runProgram({"xdotool", "windowactivate", "--sync", std::to_string(window)}) == 0;
}

bool inDesktopSession() {
    const char* session = std::getenv("NUPO_DESKTOP_SESSION");
    return session && std::string(session) == "1";
}

std::optional<bool> accessibilityBusEnabled() {
    auto bus = DBusConnection::session();
    if (!bus) return std::nullopt;
    auto value = bus->getProperty("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Status", "IsEnabled",
                                  std::chrono::seconds(2));
    if (!value || !g_variant_is_of_type(value.value.get(), G_VARIANT_TYPE_BOOLEAN)) return std::nullopt;
    return g_variant_get_boolean(value.value.get()) != FALSE;
}

bool setAccessibilityBusEnabled(bool enabled) {
    auto bus = DBusConnection::session();
    if (!bus) return false;
    const auto result = bus->setProperty("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Status", "IsEnabled",
                                         g_variant_new_boolean(enabled), std::chrono::seconds(2));
    return static_cast<bool>(result);
}

AccessibilitySwitch::AccessibilitySwitch(bool enabled) : original_(accessibilityBusEnabled()) {
    setAccessibilityBusEnabled(enabled);
}

AccessibilitySwitch::~AccessibilitySwitch() {
    if (original_) setAccessibilityBusEnabled(*original_);
}

}  // namespace nupo::testing
