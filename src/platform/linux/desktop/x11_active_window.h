#pragma once
// The active window of an X display as the window manager publishes it (EWMH
// _NET_ACTIVE_WINDOW), with its process (_NET_WM_PID, else the X server's own record of the
// client that made the window, XRes), class (WM_CLASS) and title (_NET_WM_NAME). A window that has gone
// between two requests is an absent answer, never the end of the program, and a lost connection makes every
// later answer absent.
//
// One thread at a time (the main thread in the program).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/x11/x11_connection.h"

namespace nupo {

struct X11WindowInfo {
    unsigned long window = 0;
    // 0 when neither the window nor the server can say.
    std::int32_t pid = 0;
    // WM_CLASS instance and class joined by a space ("xterm XTerm"); empty when unset.
    std::string windowClass;
    std::string title;

    bool operator==(const X11WindowInfo&) const = default;
};

class X11ActiveWindowReader {
public:
    // `displayName` nullptr: $DISPLAY.
    explicit X11ActiveWindowReader(const char* displayName = nullptr);
    // On a connection it shares with others on the same thread; nullptr: never connected.
    explicit X11ActiveWindowReader(std::shared_ptr<x11::X11Connection> connection);
    X11ActiveWindowReader(const X11ActiveWindowReader&) = delete;
    X11ActiveWindowReader& operator=(const X11ActiveWindowReader&) = delete;
    ~X11ActiveWindowReader();

    bool connected() const noexcept;
    // nullopt: no window is active, no window manager says which, or the display is gone.
    std::optional<X11WindowInfo> activeWindow();
    // The same facts for any window; nullopt when it does not exist (any more).
    std::optional<X11WindowInfo> describeWindow(unsigned long window);

private:
    std::optional<unsigned long> windowProperty(unsigned long window, unsigned long property);
    // 0 without the XRes extension or when the server does not know.
    std::int32_t clientPidOf(unsigned long window);

    std::shared_ptr<x11::X11Connection> connection_;
    _XDisplay* display_ = nullptr;
    unsigned long root_ = 0;
    unsigned long netActiveWindow_ = 0;
    unsigned long netWmPid_ = 0;
    unsigned long netWmName_ = 0;
    unsigned long utf8String_ = 0;
    bool hasClientIds_ = false;
};

}  // namespace nupo
