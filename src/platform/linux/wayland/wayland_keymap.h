#pragma once
// The keyboard our virtual keyboard pretends to be: an XKB keymap of its own with only the keys
// of the synthesizer's vocabulary (V, Insert, Escape and the modifier keys), so a paste never
// depends on the user's layout, and the chords it types spelled as evdev key codes and XKB
// modifier masks. No Wayland here, so this is testable without a compositor.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace nupo::wayland_keys {

// The keymap in XKB's text format, as the virtual-keyboard protocol takes it.
std::string_view keymapText() noexcept;

// The evdev code of the key that types `keyCode` of the vocabulary; nullopt for a code the
// keymap has no key for.
std::optional<std::uint32_t> evdevKeyOf(std::uint16_t keyCode) noexcept;

// What holding the key adds to the depressed modifiers (0 for V, Insert and Escape).
std::uint32_t modifierMaskOf(std::uint32_t evdevKey) noexcept;

// The evdev codes of modifierKeysFor(flags) (key_vocabulary.h), in the order they go down.
std::vector<std::uint32_t> evdevModifiersFor(std::uint64_t flags);

}  // namespace nupo::wayland_keys
