#pragma once
// The i3-ipc protocol as sway speaks it on $SWAYSOCK, without the socket: every message is the
// magic "i3-ipc", the payload length and the message type (both 32-bit, native byte order),
// then the JSON payload. Replies carry the request's type; events have the high bit set.
//
// Pure; one thread at a time.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nupo::sway {

inline constexpr std::string_view ipcMagic = "i3-ipc";
inline constexpr std::size_t headerSize = 14;
inline constexpr std::uint32_t eventFlag = 0x80000000u;

namespace message_type {
inline constexpr std::uint32_t runCommand = 0;
inline constexpr std::uint32_t subscribe = 2;
inline constexpr std::uint32_t getTree = 4;
inline constexpr std::uint32_t getVersion = 7;
inline constexpr std::uint32_t windowEvent = eventFlag | 3;
}  // namespace message_type

struct IpcMessage {
    std::uint32_t type = 0;
    std::string payload;

    bool operator==(const IpcMessage&) const = default;
};

std::string encodeMessage(std::uint32_t type, std::string_view payload);

// Puts messages back together from bytes in any split. A header without the magic, or a payload
// larger than `maxPayload`, breaks the stream for good: nothing after it can be trusted.
class FrameReader {
public:
    explicit FrameReader(std::size_t maxPayload = std::size_t{64} << 20) : maxPayload_(maxPayload) {}

    void feed(std::span<const std::byte> bytes);
    void feed(std::string_view bytes);
    // The next complete message; nullopt until one is.
    std::optional<IpcMessage> next();
    bool broken() const noexcept { return broken_; }

private:
    std::size_t maxPayload_;
    std::string buffer_;
    std::size_t consumed_ = 0;
    bool broken_ = false;
};

// A window as sway describes it.
struct SwayWindow {
    std::int64_t id = 0;  // sway's container id
    std::int32_t pid = 0;
    // The Wayland app id; for an XWayland window its WM_CLASS instance and class joined by a
    // space, as the X11 backend reports them ("xterm XTerm").
    std::string appId;
    std::string title;
    std::string shell;  // "xdg_shell", "xwayland"
    // The X window of an XWayland window; 0 for the others.
    std::uint64_t x11Window = 0;

    bool isXWayland() const noexcept { return shell == "xwayland"; }
    bool operator==(const SwayWindow&) const = default;
};

// The window with the keyboard focus in a GET_TREE reply. A focused split container stands for
// the window it last focused. nullopt when no window has the focus (an empty workspace) or the
// reply is not a tree.
std::optional<SwayWindow> focusedWindowOfTree(std::string_view treeJson);

struct WindowEvent {
    std::string change;  // "focus", "new", "close", "title", …
    SwayWindow container;

    bool operator==(const WindowEvent&) const = default;
};

// nullopt when the payload is not a window event.
std::optional<WindowEvent> parseWindowEvent(std::string_view eventJson);

// Whether a SUBSCRIBE or RUN_COMMAND reply says it worked ({"success": true}, or a list of
// such results, all of them true).
bool replySucceeded(std::string_view replyJson);

}  // namespace nupo::sway
