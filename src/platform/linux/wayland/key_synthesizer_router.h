#pragma once
// Synthetic keystrokes for a Wayland desktop that also runs X11 programs under XWayland: a chord
// goes through the X11 synthesizer (XTest, in the X server's own keymap) while the focused
// window is an XWayland window, else through the Wayland one. XTest keys never reach a native
// Wayland window, and a virtual keyboard's own keymap reaches X11 programs only after XWayland
// has switched to it, which some of them notice late.
//
// A key's release goes where its press went, whatever has the focus by then, so no key stays
// down. When the X11 synthesizer cannot make or post the press, the Wayland one is tried. The
// held modifiers are those either synthesizer sees.
//
// Main-thread use, like the synthesizers it routes to.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "app/ports/key_synthesizer.h"

namespace nupo {

class KeySynthesizerRouter final : public KeySynthesizer {
public:
    // `x11` may be nullptr (no XWayland, or no XTest): then everything goes to `wayland`, as it
    // does while `focusIsXWayland` is empty or says no.
    KeySynthesizerRouter(std::unique_ptr<KeySynthesizer> wayland, std::unique_ptr<KeySynthesizer> x11,
                         std::function<bool()> focusIsXWayland);
    KeySynthesizerRouter(const KeySynthesizerRouter&) = delete;
    KeySynthesizerRouter& operator=(const KeySynthesizerRouter&) = delete;
    ~KeySynthesizerRouter() override;

    // nullptr when neither synthesizer can make a source; its events are nullptr for a key
    // neither can type.
    std::unique_ptr<KeyEventSource> makePrivateEventSource() override;
    bool post(const KeyEvent& event) override;
    std::uint64_t heldModifierFlags() override;

private:
    class Source;
    class Event;

    // The X11 synthesizer while an XWayland window has the focus and it could make the event.
    KeySynthesizer* byFocus(const Event& event) const;

    std::unique_ptr<KeySynthesizer> wayland_;
    std::unique_ptr<KeySynthesizer> x11_;
    std::function<bool()> focusIsXWayland_;
    // For each key pressed and not yet released, the synthesizer that pressed it.
    std::map<std::uint16_t, KeySynthesizer*> pressedBy_;
};

}  // namespace nupo
