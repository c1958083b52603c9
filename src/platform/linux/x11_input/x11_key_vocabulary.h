#pragma once
// The two directions between X keysyms and the program's key vocabulary: which physical
// modifier keys mean what when read, and which keys to press when asked to type a key of the
// vocabulary. Pure tables; no display.

#include <X11/X.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "core/model/key_vocabulary.h"

namespace nupo::x11_input {

// Reading: the modifier a keysym stands for. Super is Command, Alt (and AltGr, the
// ISO_Level3_Shift key) is Option, right Ctrl plays Fn; nullopt for every other keysym.
std::optional<ModifierKey> modifierKeyOf(KeySym keysym) noexcept;

// Typing: the keysym that types `keyCode` (V, Insert, Escape and the modifier keys); nullopt
// for codes the synthesizer cannot type.
std::optional<KeySym> keysymForKeyCode(std::uint16_t keyCode) noexcept;
// The modifier keysyms `flags` asks for, in the order they go down (they come up in reverse).
// A device-independent flag without a side bit means the left key; Function means right Ctrl.
std::vector<KeySym> modifierKeysymsFor(std::uint64_t flags);
// The key's place on a PC keyboard under the evdev driver, for a layout that has no key with
// this keysym (a Cyrillic layout has no V, yet Ctrl and the key in V's place still paste).
std::optional<std::uint8_t> pcKeycodeOf(KeySym keysym) noexcept;

}  // namespace nupo::x11_input
