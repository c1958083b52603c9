#pragma once
// Looking at the desktop session from outside, as a person with the usual X tools would:
// windows from xwininfo, properties from xprop, screenshots with import, keys and clicks with
// xdotool. Only the session's own DISPLAY is used.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nupo::desktop_probe {

struct XWindow {
    std::string id;  // "0x600006"
    std::string name;
    std::string instance;
    std::string className;
    int width = 0;
    int height = 0;
    int x = 0;  // absolute
    int y = 0;
    int depth = 0;  // indentation level in the tree
};

// Output of a shell command (stdout only) and its exit status.
struct CommandResult {
    int status = -1;
    std::string out;
};
CommandResult runCommand(const std::string& command);

// Every window of the tree under the root, in xwininfo's order.
std::vector<XWindow> windowTree();
// The windows nested under the first window whose class is `parentClass` (the tray host).
std::vector<XWindow> windowsInside(const std::vector<XWindow>& tree, const std::string& parentClass,
                                   const std::string& parentName);
bool isViewable(const std::string& windowId);
// The value of a root or window property as xprop prints it after " = ", or empty.
std::string property(const std::string& windowId, const std::string& name);
std::string activeWindow();

// The HUD: the window "nupo 2" at the panel's own 380 × 66, or grown for a long message (up
// to 640 wide, a few lines high).
bool isHud(const XWindow& window);

// Saves a screenshot of the whole screen.
bool screenshot(const std::filesystem::path& file);

// Polls `check` every 50 ms until it is true or the time is up.
template <class Check>
bool waitFor(Check check, std::chrono::milliseconds limit = std::chrono::seconds(5));

// What a program under test gets instead of the user's own places: home, settings, data and
// temporary folders made under `root` (with the folders in `more` too), and, in the sanitizer
// build, the suppressions for what the desktop libraries keep until exit.
std::map<std::string, std::string> programEnvironment(const std::filesystem::path& root,
                                                      const std::vector<std::string>& more = {});

// A program started with extra environment variables on top of this process's own, its
// standard output and error going to files.
class Process {
public:
    Process(std::vector<std::string> argv, const std::map<std::string, std::string>& environment,
            const std::filesystem::path& outputFolder);
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    // Kills it if still running.
    ~Process();

    int pid() const noexcept { return pid_; }
    bool running();
    // The exit status, or nullopt when it did not end in time (or was killed by a signal:
    // then -signal).
    std::optional<int> wait(std::chrono::milliseconds limit = std::chrono::seconds(5));
    void signal(int signal);
    std::string standardError() const;

private:
    int pid_ = -1;
    std::optional<int> status_;
    std::filesystem::path err_;
};

}  // namespace nupo::desktop_probe

#include <thread>

template <class Check>
bool nupo::desktop_probe::waitFor(Check check, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (check()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}
