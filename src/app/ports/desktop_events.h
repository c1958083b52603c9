#pragma once
// Key and mouse events of the whole desktop and of our own windows, and the session
// notifications that end a recording. Events use one key vocabulary whatever the platform:
// the virtual key codes and modifier-flag bits below. A backend translates its physical keys
// into it and never passes its own key codes through.

#include <cstdint>
#include <functional>

#include "app/ports/registration.h"

namespace nupo {

// Event types, with the values of their bits in an event mask (1 << type).
enum class DesktopEventType : std::uint8_t {
    leftMouseDown = 1,
    rightMouseDown = 3,
    keyDown = 10,
    keyUp = 11,
    flagsChanged = 12,
    otherMouseDown = 25,
};

constexpr std::uint64_t eventMaskBit(DesktopEventType type) {
    return std::uint64_t{1} << static_cast<unsigned>(type);
}

// Mouse downs, key downs and modifier changes: what the hotkey monitor listens to.
constexpr std::uint64_t hotkeyEventMask =
    eventMaskBit(DesktopEventType::leftMouseDown) | eventMaskBit(DesktopEventType::rightMouseDown) |
    eventMaskBit(DesktopEventType::otherMouseDown) | eventMaskBit(DesktopEventType::keyDown) |
    eventMaskBit(DesktopEventType::flagsChanged);
static_assert(hotkeyEventMask == 0x200140A);

namespace key_code {
inline constexpr std::uint16_t v = 9;
inline constexpr std::uint16_t escape = 53;
inline constexpr std::uint16_t rightCommand = 54;
inline constexpr std::uint16_t leftCommand = 55;
inline constexpr std::uint16_t shift = 56;
inline constexpr std::uint16_t option = 58;
inline constexpr std::uint16_t control = 59;
inline constexpr std::uint16_t rightShift = 60;
inline constexpr std::uint16_t rightOption = 61;
inline constexpr std::uint16_t function = 63;
inline constexpr std::uint16_t insert = 114;  // the Help/Insert key
// What a backend reports for a key that has no code of its own in this vocabulary.
inline constexpr std::uint16_t unmapped = 0xFFFF;
}  // namespace key_code

namespace modifier_flag {
// Device-dependent bits: which side's key is down.
inline constexpr std::uint64_t leftCommand = 0x08;
inline constexpr std::uint64_t rightCommand = 0x10;
inline constexpr std::uint64_t leftOption = 0x20;
inline constexpr std::uint64_t rightOption = 0x40;
// Device-independent bits.
inline constexpr std::uint64_t shift = 0x20000;
inline constexpr std::uint64_t control = 0x40000;
inline constexpr std::uint64_t option = 0x80000;
inline constexpr std::uint64_t command = 0x100000;
inline constexpr std::uint64_t function = 0x800000;
}  // namespace modifier_flag

struct DesktopEvent {
    DesktopEventType type = DesktopEventType::keyDown;
    // Defined for key down, key up and flags changed; 0 for the others.
    std::uint16_t keyCode = 0;
    // The raw modifier flags word: after the change, for flags changed events.
    std::uint64_t modifierFlags = 0;

    bool operator==(const DesktopEvent&) const = default;
};

enum class SessionNotification : std::uint8_t {
    willSleep,
    screensDidSleep,
    sessionDidResignActive,  // locked, or switched to another user
    didActivateApplication,  // any application became active
};

class DesktopEventSource {
public:
    using EventHandler = std::function<void(const DesktopEvent&)>;

    virtual ~DesktopEventSource() = default;

    // Events of the types in `mask` from the whole desktop. The handler may be called on any
    // thread; it only observes (events are never swallowed).
    virtual Registration addGlobalMonitor(std::uint64_t mask, EventHandler handler) = 0;
    // The same for events sent to this program's own windows.
    virtual Registration addLocalMonitor(std::uint64_t mask, EventHandler handler) = 0;
    // `handler` runs on the main thread each time the notification is posted.
    virtual Registration observe(SessionNotification notification, std::function<void()> handler) = 0;
};

}  // namespace nupo
