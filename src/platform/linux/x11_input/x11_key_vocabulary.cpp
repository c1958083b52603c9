#include "platform/linux/x11_input/x11_key_vocabulary.h"

#include <X11/keysym.h>

#include <array>

namespace nupo::x11_input {

namespace {

struct ModifierRow {
    KeySym keysym;
    ModifierKey key;
};

// Meta shares Alt's key on most layouts; the AltGr keysym sits on the right Alt key, or
// wherever a layout option moved AltGr to, and then that key is the right Option.
constexpr std::array<ModifierRow, 11> modifierRows{{
    {XK_Super_L, ModifierKey::leftSuper},
    {XK_Super_R, ModifierKey::rightSuper},
    {XK_Alt_L, ModifierKey::leftAlt},
    {XK_Meta_L, ModifierKey::leftAlt},
    {XK_Alt_R, ModifierKey::rightAlt},
    {XK_Meta_R, ModifierKey::rightAlt},
    {XK_ISO_Level3_Shift, ModifierKey::rightAlt},
    {XK_Control_L, ModifierKey::leftCtrl},
    {XK_Control_R, ModifierKey::rightCtrl},
    {XK_Shift_L, ModifierKey::leftShift},
    {XK_Shift_R, ModifierKey::rightShift},
}};

struct PcKey {
    KeySym keysym;
    std::uint8_t keycode;
};

constexpr std::array<PcKey, 11> pcKeys{{
    {XK_v, 55},
    {XK_Insert, 118},
    {XK_Escape, 9},
    {XK_Control_L, 37},
    {XK_Control_R, 105},
    {XK_Shift_L, 50},
    {XK_Shift_R, 62},
    {XK_Alt_L, 64},
    {XK_Alt_R, 108},
    {XK_Super_L, 133},
    {XK_Super_R, 134},
}};

}  // namespace

std::optional<ModifierKey> modifierKeyOf(KeySym keysym) noexcept {
    for (const ModifierRow& row : modifierRows) {
        if (row.keysym == keysym) return row.key;
    }
    return std::nullopt;
}

std::optional<KeySym> keysymForKeyCode(std::uint16_t keyCode) noexcept {
    switch (keyCode) {
        case key_code::v: return XK_v;
        case key_code::insert: return XK_Insert;
        case key_code::escape: return XK_Escape;
        case key_code::rightCommand: return XK_Super_R;
        case key_code::leftCommand: return XK_Super_L;
        case key_code::shift: return XK_Shift_L;
        case key_code::rightShift: return XK_Shift_R;
        case key_code::option: return XK_Alt_L;
        case key_code::rightOption: return XK_Alt_R;
        case key_code::control: return XK_Control_L;
        case key_code::function: return XK_Control_R;
        default: return std::nullopt;
    }
}

std::vector<KeySym> modifierKeysymsFor(std::uint64_t flags) {
    std::vector<KeySym> keysyms;
    for (const ModifierKey key : modifierKeysFor(flags)) {
        switch (key) {
            case ModifierKey::leftSuper: keysyms.push_back(XK_Super_L); break;
            case ModifierKey::rightSuper: keysyms.push_back(XK_Super_R); break;
            case ModifierKey::leftAlt: keysyms.push_back(XK_Alt_L); break;
            case ModifierKey::rightAlt: keysyms.push_back(XK_Alt_R); break;
            case ModifierKey::leftCtrl: keysyms.push_back(XK_Control_L); break;
            case ModifierKey::rightCtrl: keysyms.push_back(XK_Control_R); break;
            case ModifierKey::leftShift: keysyms.push_back(XK_Shift_L); break;
            case ModifierKey::rightShift: keysyms.push_back(XK_Shift_R); break;
        }
    }
    return keysyms;
}

std::optional<std::uint8_t> pcKeycodeOf(KeySym keysym) noexcept {
    for (const PcKey& key : pcKeys) {
        if (key.keysym == keysym) return key.keycode;
    }
    return std::nullopt;
}

}  // namespace nupo::x11_input
