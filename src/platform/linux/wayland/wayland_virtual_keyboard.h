#pragma once
// Synthetic keystrokes on Wayland through the compositor's virtual-keyboard protocol
// (zwp_virtual_keyboard_v1: sway, Hyprland and other wlroots compositors), in the key vocabulary
// of key_synthesizer.h.
//
// The virtual keyboard carries a keymap of our own (wayland_keymap.h), so the chord means the
// same whatever layout the user types with, and it is a keyboard of its own: the compositor
// keeps its modifiers apart from those the user holds, which makes its events private for real.
// A key down presses the modifiers its flags ask for and then the key; the matching key up
// releases the key and then those modifiers in reverse order (Ctrl+V is Control_L down, v down,
// v up, Control_L up). Only chords: text is never typed key by key.
//
// What the user holds comes from `heldModifiers` (the desktop's key reader), as the protocol
// cannot tell; without it nothing counts as held.
//
// Main-thread use only, on a connection of its own. Each post waits until the compositor has
// taken the keys (at most the answer timeout), so a paste's timing starts from delivered keys;
// a late answer fails that post only. When the display or its virtual-keyboard protocol is
// missing, or the connection fails, nothing is posted any more and unavailableReason() says
// why; nothing throws.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/ports/key_synthesizer.h"
#include "core/model/instant.h"

namespace nupo {

struct WaylandKeySynthesizerOptions {
    std::string displayName;  // empty: $WAYLAND_DISPLAY
    // How long the compositor may take to answer before a post counts as refused.
    Duration answerTimeout = std::chrono::milliseconds(500);
};

class WaylandKeySynthesizer final : public KeySynthesizer {
public:
    explicit WaylandKeySynthesizer(std::function<std::uint64_t()> heldModifiers = {},
                                   WaylandKeySynthesizerOptions options = {});
    WaylandKeySynthesizer(const WaylandKeySynthesizer&) = delete;
    WaylandKeySynthesizer& operator=(const WaylandKeySynthesizer&) = delete;
    // Lets go of any key it still holds.
    ~WaylandKeySynthesizer() override;

    // nullptr while unavailable; its events are nullptr for a key code the keymap lacks.
    std::unique_ptr<KeyEventSource> makePrivateEventSource() override;
    // False, with nothing left held, for an event of another synthesizer, while unavailable, or
    // when the compositor does not take the keys in time (the reason is logged).
    bool post(const KeyEvent& event) override;
    // heldModifiers(), or 0 without it.
    std::uint64_t heldModifierFlags() override;

    bool isAvailable() const noexcept;
    // Why no key can be posted (no display, no virtual-keyboard protocol, the compositor gone);
    // nullopt while keys can be posted.
    std::optional<std::string> unavailableReason() const;

    struct Connection;

private:
    class Source;
    class Event;

    // Logs why the compositor did not take the keys; false.
    bool fail();
    void press(std::uint32_t evdevKey, bool down);
    void releaseAll();

    std::function<std::uint64_t()> heldModifiers_;
    WaylandKeySynthesizerOptions options_;
    std::unique_ptr<Connection> connection_;
    std::optional<std::string> unavailable_;
};

}  // namespace nupo
