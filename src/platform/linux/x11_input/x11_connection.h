#pragma once
// An Xlib connection of our own. X errors on it (a window that has just gone, a refused
// request) are counted instead of ending the program, and a lost server marks it broken instead
// of calling exit(). Other connections' errors go on to the handler that was there before.

#include <X11/Xlib.h>

#include <atomic>
#include <memory>
#include <string>

namespace nupo::x11_input {

class X11Connection {
public:
    // nullptr when the display cannot be opened. An empty name means $DISPLAY.
    static std::unique_ptr<X11Connection> open(const std::string& displayName);
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;
    ~X11Connection();

    Display* display() const noexcept { return display_; }
    // X errors reported on this connection so far.
    unsigned long errorCount() const noexcept { return errors_->load(); }
    // The server has gone; every further call on the connection fails at once.
    bool broken() const noexcept { return broken_->load(); }
    // Waits until the server has handled every request sent so far; false when one of them
    // failed or the connection is broken.
    bool sync();

private:
    X11Connection(Display* display, std::shared_ptr<std::atomic<unsigned long>> errors);

    Display* display_;
    std::shared_ptr<std::atomic<unsigned long>> errors_;
    std::shared_ptr<std::atomic<bool>> broken_;
};

}  // namespace nupo::x11_input
