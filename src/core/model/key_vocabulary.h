#pragma once
// The one key vocabulary every part of the program speaks, whatever the platform: virtual key
// codes and modifier-flag bits. A backend translates its physical keys into it and never passes
// its own key codes through; the trigger keys and the paste keystroke are named in it.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/model/trigger_key.h"

namespace nupo {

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

// The modifier keys of a PC keyboard the vocabulary tells apart. Super is Command, Alt is
// Option, and right Ctrl plays the function key (a PC keyboard's Fn never reaches the desktop).
enum class ModifierKey : std::uint8_t {
    leftSuper,
    rightSuper,
    leftAlt,
    rightAlt,
    leftCtrl,
    rightCtrl,
    leftShift,
    rightShift,
};
inline constexpr std::size_t modifierKeyCount = 8;

// The key code of a modifier's flags-changed events, and the bits it holds in the flags word.
std::uint16_t keyCodeOf(ModifierKey key) noexcept;
std::uint64_t flagsOf(ModifierKey key) noexcept;
// The modifier keys a synthetic keystroke with `flags` presses, in the order they go down (they
// come up in reverse): Control is left Ctrl, Function right Ctrl, Shift left Shift; Option and
// Command take the sides their side bits name, the left key when none does.
std::vector<ModifierKey> modifierKeysFor(std::uint64_t flags);
// The physical key that plays `trigger`.
ModifierKey physicalKeyOf(TriggerKey trigger) noexcept;

}  // namespace nupo
