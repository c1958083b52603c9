#pragma once
// Real Wayland programs with a text field to paste into, for tests inside scripts/wayland-session:
// foot (a terminal, under its own application id "foot", so it gets the terminal paste keys), a
// GTK 3 entry (GDK_BACKEND=wayland) and a Qt line edit (QT_QPA_PLATFORM=wayland) in a window,
// the same line edit as a toplevel of its own with no window above it, and the windowed one as
// an X11 program under XWayland (in a session started with NUPO_WAYLAND_XWAYLAND=1). Each starts
// on its own toplevel, which sway focuses; what it holds is read back as it changes. The handle
// closes the program (killed if it lingers).

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/wayland/support/wayland_clients.h"

namespace nupo::wayland_test {

enum class TextClientKind { foot, gtk, qt, qtBare, xwayland };

// "foot", "gtk", "qt", "qt_bare", "xwayland": for test names.
std::string_view nameOf(TextClientKind kind);

class TextClient {
public:
    // With `password` the field is a password field (foot has none and ignores it). Throws when
    // the program cannot be started.
    explicit TextClient(TextClientKind kind, bool password = false);
    TextClient(const TextClient&) = delete;
    TextClient& operator=(const TextClient&) = delete;
    ~TextClient();

    TextClientKind kind() const { return kind_; }
    // The application id of its toplevel; under XWayland, its WM_CLASS.
    const std::string& appId() const { return appId_; }
    pid_t pid() const { return process_->pid(); }

    // True once sway says its window has the keyboard focus and it can take text, at most
    // `timeout`.
    bool waitUntilFocused(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Its text once it is `expected`, else what it holds when `timeout` has passed.
    std::string textOnceItIs(const std::string& expected,
                             std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // What it holds after `quiet` without a change: to show that nothing arrived.
    std::string textAfter(std::chrono::milliseconds quiet);

private:
    void start(std::vector<std::string> argv, bool password);
    // Takes in what the program reported; true when the text changed.
    bool collect(std::chrono::milliseconds wait);

    TextClientKind kind_;
    std::string appId_;
    std::string folder_;  // foot's: what it reads lands in a file there
    std::unique_ptr<Client> process_;
    std::string pending_;
    std::string text_;
};

// The process id and application id of the window sway has focused; nullopt when none is.
struct FocusedWindow {
    pid_t pid = 0;
    std::string appId;  // empty for an XWayland window
    bool xwayland = false;
};
std::optional<FocusedWindow> focusedWindow();

}  // namespace nupo::wayland_test
