#pragma once
// The Xlib pieces the selection reader and server share: one connection of our own with its
// errors counted, not fatal (a requestor window may vanish while we write to it), waiting for
// an event with a deadline, and properties as packed bytes.

#include <X11/Xlib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/clipboard/pasteboard.h"
#include "core/model/instant.h"
#include "platform/linux/x11/x11_connection.h"

namespace nupo::x11_clipboard {

// Owns one connection. Protocol errors on it are not fatal: the requests that fail are only
// ever replies to other clients' windows.
class Connection {
public:
    // Throws std::runtime_error when the display cannot be opened. Empty name: $DISPLAY.
    explicit Connection(const std::string& displayName);
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    Display* display() const { return display_; }
    x11::X11Connection& connection() const { return *connection_; }
    Atom atom(std::string_view name) const;
    // One round trip for all of them; unnamed atoms come back empty.
    std::vector<std::string> atomNames(const std::vector<Atom>& atoms) const;
    std::string atomName(Atom atom) const;

    // Takes queued and arriving events until `accept` takes one or `deadline` passes; the
    // events it refuses are dropped. False at the deadline.
    bool waitForEvent(XEvent& event, Instant deadline,
                      const std::function<bool(const XEvent&)>& accept) const;

    // A small unmapped window of ours that reports property changes on itself.
    Window createWindow() const;

private:
    std::unique_ptr<x11::X11Connection> connection_;
    Display* display_ = nullptr;
};

struct Property {
    Atom type = None;
    int format = 8;
    PasteboardData bytes;  // formats 16 and 32 packed in 2 or 4 bytes a unit, machine order
};

struct PropertyRead {
    // `missing`: the window has no such property (or is gone); `tooLarge`: it holds more than
    // was allowed (and is deleted all the same when asked to).
    enum class Kind { present, missing, tooLarge };
    Kind kind = Kind::missing;
    Property property;
};

PropertyRead readProperty(Display* display, Window window, Atom property, bool deleteAfter,
                          std::size_t maxBytes);

// Replaces the property with `bytes` (packed as above; sizes not a multiple of the unit are
// cut to whole units).
void writeProperty(Display* display, Window window, Atom property, Atom type, int format,
                   const std::uint8_t* bytes, std::size_t size);

}  // namespace nupo::x11_clipboard
