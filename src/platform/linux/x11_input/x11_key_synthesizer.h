#pragma once
// Synthetic keystrokes with XTest, in the key vocabulary of key_synthesizer.h.
//
// The keys it can type are V, Insert, Escape and the modifier keys of the vocabulary. The
// modifier flags of an event become real key presses around it: Control is left Ctrl, Shift
// left Shift, Option left Alt and Command left Super (their right-side bits the right keys),
// Function right Ctrl. A key down presses its modifiers first and then the key; the matching
// key up releases the key and then those modifiers in reverse order, so Ctrl+V is Control_L
// down, v down, v up, Control_L up. Keys are found by keysym in the current layout (the first
// keycode that has it without Shift), else at their place on a PC keyboard.
//
// XTest events mix with the keys the user holds, so "private" here only means that the events
// carry no flags of their own beyond those set: the paste waits for the user to let go first.
//
// Used on the main thread only, on a connection of its own or one it shares with the other
// main-thread readers of the display.

#include <X11/X.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/ports/key_synthesizer.h"

namespace nupo {

namespace x11 {
class X11Connection;
}

class X11KeySynthesizer final : public KeySynthesizer {
public:
    // Without the display or XTest, no source can be made and nothing is posted.
    explicit X11KeySynthesizer(std::string displayName = {});
    // On a connection shared with others on the main thread; nullptr: nothing is posted.
    explicit X11KeySynthesizer(std::shared_ptr<x11::X11Connection> connection);
    X11KeySynthesizer(const X11KeySynthesizer&) = delete;
    X11KeySynthesizer& operator=(const X11KeySynthesizer&) = delete;
    // Lets go of any key it still holds.
    ~X11KeySynthesizer() override;

    // nullptr without XTest; its events are nullptr for a key code it cannot type.
    std::unique_ptr<KeyEventSource> makePrivateEventSource() override;
    // False, with nothing sent, for an event of another synthesizer, a key or modifier the
    // keyboard does not have, or when the server refuses the events.
    bool post(const KeyEvent& event) override;
    // From the keyboard's state now (XQueryKeymap), in the event source's vocabulary; 0 without
    // a display.
    std::uint64_t heldModifierFlags() override;

    bool isAvailable() const noexcept { return connection_ != nullptr; }

private:
    class Source;
    class Event;

    // 0 when the keyboard has no key for it.
    KeyCode keycodeFor(KeySym keysym);
    void processPendingEvents();
    bool press(KeyCode keycode, bool down);
    void releaseAll();

    std::shared_ptr<x11::X11Connection> connection_;
    int xkbEventBase_ = -1;
    // Keys it has pressed and not yet released, in the order they went down.
    std::vector<KeyCode> held_;
    // For each key held, the modifiers pressed for it.
    std::map<KeyCode, std::vector<KeyCode>> modifiersOf_;
};

}  // namespace nupo
