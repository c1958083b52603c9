#pragma once
// Turns the raw key and button events of the X server into events of the key vocabulary of
// desktop_events.h. X reports modifiers without sides, so the translator keeps which modifier
// keys are down itself, by keycode, and builds the side-aware flags word from them.
//
// Pure: the caller looks the keysyms up (level 0 of the first group, so a layout that moves a
// modifier moves its meaning with it). One thread at a time.

#include <X11/X.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "app/ports/desktop_events.h"
#include "platform/linux/x11_input/x11_key_vocabulary.h"

namespace nupo::x11_input {

class X11KeyTranslator {
public:
    using KeysymLookup = std::function<KeySym(std::uint8_t keycode)>;

    // Forgets every key, then takes as held the modifier keys set in `keymap` (XQueryKeymap's
    // 32 bytes: bit k % 8 of byte k / 8 is keycode k).
    void seed(std::span<const char, 32> keymap, const KeysymLookup& keysymOf);

    // A modifier gives flags changed with the flags after the change (nothing for a key that
    // is already down: auto-repeat). Escape gives key down 53; every other key a key down of
    // key_code::unmapped, so that no X keycode ever passes for a code of the vocabulary.
    std::optional<DesktopEvent> keyPressed(std::uint8_t keycode, KeySym keysym);
    // The release of a modifier is read as the key that went down there, whatever the keymap
    // says now. The release of a modifier never seen going down still reports the flags.
    std::optional<DesktopEvent> keyReleased(std::uint8_t keycode, KeySym keysym);
    // Buttons 1, 3 and 2 (and 8 and up) are left, right and other mouse down; 4 to 7 are the
    // scroll wheel and give nothing.
    std::optional<DesktopEvent> buttonPressed(unsigned button) const;

    // The flags word of the modifier keys held now.
    std::uint64_t flags() const noexcept;

private:
    std::array<std::optional<ModifierKey>, 256> heldAt_{};
    std::array<std::uint8_t, modifierKeyCount> heldCount_{};
};

}  // namespace nupo::x11_input
