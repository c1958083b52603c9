#pragma once
// Key and mouse events of the whole desktop and of our own windows, and the session
// notifications that end a recording. Events speak the key vocabulary of
// core/model/key_vocabulary.h, whatever the platform.

#include <cstdint>
#include <functional>

#include "app/ports/registration.h"
#include "core/model/key_vocabulary.h"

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
