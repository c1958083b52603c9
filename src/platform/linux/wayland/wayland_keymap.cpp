#include "platform/linux/wayland/wayland_keymap.h"

#include <linux/input-event-codes.h>

#include <array>

#include "core/model/key_vocabulary.h"

namespace nupo::wayland_keys {

namespace {

// XKB's real modifiers in their fixed order: Shift, Lock, Control, Mod1 .. Mod5.
constexpr std::uint32_t shiftMask = 1u << 0;
constexpr std::uint32_t controlMask = 1u << 2;
constexpr std::uint32_t mod1Mask = 1u << 3;  // Alt
constexpr std::uint32_t mod4Mask = 1u << 6;  // Super

// XKB key codes are evdev codes plus 8; the names are those of a PC keyboard, so that clients
// that look at key names see the usual ones.
constexpr std::string_view keymap = R"(xkb_keymap {
xkb_keycodes "nupo" {
    minimum = 8;
    maximum = 255;
    <ESC> = 9;
    <LCTL> = 37;
    <LFSH> = 50;
    <AB04> = 55;
    <RTSH> = 62;
    <LALT> = 64;
    <RCTL> = 105;
    <RALT> = 108;
    <INS> = 118;
    <LWIN> = 133;
    <RWIN> = 134;
};
xkb_types "nupo" {
    type "ONE_LEVEL" {
        modifiers = none;
        level_name[Level1] = "Any";
    };
    type "ALPHABETIC" {
        modifiers = Shift+Lock;
        map[Shift] = Level2;
        map[Lock] = Level2;
        level_name[Level1] = "Base";
        level_name[Level2] = "Caps";
    };
};
xkb_compatibility "nupo" {
    interpret Shift_L { action = SetMods(modifiers = Shift); };
    interpret Shift_R { action = SetMods(modifiers = Shift); };
    interpret Control_L { action = SetMods(modifiers = Control); };
    interpret Control_R { action = SetMods(modifiers = Control); };
    interpret Alt_L { action = SetMods(modifiers = Mod1); };
    interpret Alt_R { action = SetMods(modifiers = Mod1); };
    interpret Super_L { action = SetMods(modifiers = Mod4); };
    interpret Super_R { action = SetMods(modifiers = Mod4); };
};
xkb_symbols "nupo" {
    key <ESC> { [ Escape ] };
    key <AB04> { type = "ALPHABETIC", [ v, V ] };
    key <INS> { [ Insert ] };
    key <LCTL> { [ Control_L ] };
    key <RCTL> { [ Control_R ] };
    key <LFSH> { [ Shift_L ] };
    key <RTSH> { [ Shift_R ] };
    key <LALT> { [ Alt_L ] };
    key <RALT> { [ Alt_R ] };
    key <LWIN> { [ Super_L ] };
    key <RWIN> { [ Super_R ] };
    modifier_map Shift { <LFSH>, <RTSH> };
    modifier_map Control { <LCTL>, <RCTL> };
    modifier_map Mod1 { <LALT>, <RALT> };
    modifier_map Mod4 { <LWIN>, <RWIN> };
};
};
)";

struct Key {
    std::uint16_t keyCode;
    std::uint32_t evdev;
    std::uint32_t mask;
};

constexpr std::array<Key, 11> keys{{
    {key_code::v, KEY_V, 0},
    {key_code::insert, KEY_INSERT, 0},
    {key_code::escape, KEY_ESC, 0},
    {key_code::control, KEY_LEFTCTRL, controlMask},
    {key_code::function, KEY_RIGHTCTRL, controlMask},
    {key_code::shift, KEY_LEFTSHIFT, shiftMask},
    {key_code::rightShift, KEY_RIGHTSHIFT, shiftMask},
    {key_code::option, KEY_LEFTALT, mod1Mask},
    {key_code::rightOption, KEY_RIGHTALT, mod1Mask},
    {key_code::leftCommand, KEY_LEFTMETA, mod4Mask},
    {key_code::rightCommand, KEY_RIGHTMETA, mod4Mask},
}};

}  // namespace

std::string_view keymapText() noexcept { return keymap; }

std::optional<std::uint32_t> evdevKeyOf(std::uint16_t keyCode) noexcept {
    for (const Key& key : keys) {
        if (key.keyCode == keyCode) return key.evdev;
    }
    return std::nullopt;
}

std::uint32_t modifierMaskOf(std::uint32_t evdevKey) noexcept {
    for (const Key& key : keys) {
        if (key.evdev == evdevKey) return key.mask;
    }
    return 0;
}

std::vector<std::uint32_t> evdevModifiersFor(std::uint64_t flags) {
    std::vector<std::uint32_t> pressed;
    for (const ModifierKey key : nupo::modifierKeysFor(flags)) {
        if (const auto evdev = evdevKeyOf(keyCodeOf(key))) pressed.push_back(*evdev);
    }
    return pressed;
}

}  // namespace nupo::wayland_keys
