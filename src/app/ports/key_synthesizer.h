#pragma once
// Synthetic keystrokes posted to the focused application, in the key vocabulary of
// desktop_events.h (key code 9 is V; modifier_flag bits). The backend maps them to real keys.

#include <cstdint>
#include <memory>

#include "app/ports/desktop_events.h"

namespace nupo {

class KeyEvent {
public:
    virtual ~KeyEvent() = default;
    virtual void setFlags(std::uint64_t modifierFlags) = 0;
};

// A private event source: its events carry none of the modifiers the user holds.
class KeyEventSource {
public:
    virtual ~KeyEventSource() = default;
    // nullptr when the event cannot be made.
    virtual std::unique_ptr<KeyEvent> makeKeyboardEvent(std::uint16_t keyCode, bool keyDown) = 0;
};

class KeySynthesizer {
public:
    virtual ~KeySynthesizer() = default;
    // nullptr when no source can be made.
    virtual std::unique_ptr<KeyEventSource> makePrivateEventSource() = 0;
    // Posts the event to the focused application; false when the backend refused it.
    virtual bool post(const KeyEvent& event) = 0;
    // The modifier flags of the keys the user holds down right now.
    virtual std::uint64_t heldModifierFlags() = 0;
};

}  // namespace nupo
