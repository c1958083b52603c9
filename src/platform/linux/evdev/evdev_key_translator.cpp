#include "platform/linux/evdev/evdev_key_translator.h"

#include <linux/input-event-codes.h>

namespace nupo::evdev {

static_assert(keyCodeCount == KEY_MAX + 1);

std::optional<ModifierKey> modifierKeyOf(std::uint16_t code) noexcept {
    switch (code) {
        case KEY_LEFTMETA: return ModifierKey::leftSuper;
        case KEY_RIGHTMETA: return ModifierKey::rightSuper;
        case KEY_LEFTALT: return ModifierKey::leftAlt;
        // AltGr is this key too, whatever the layout makes of it.
        case KEY_RIGHTALT: return ModifierKey::rightAlt;
        case KEY_LEFTCTRL: return ModifierKey::leftCtrl;
        case KEY_RIGHTCTRL: return ModifierKey::rightCtrl;
        case KEY_LEFTSHIFT: return ModifierKey::leftShift;
        case KEY_RIGHTSHIFT: return ModifierKey::rightShift;
        default: return std::nullopt;
    }
}

namespace {

std::uint8_t bitOf(ModifierKey key) { return static_cast<std::uint8_t>(1U << static_cast<unsigned>(key)); }

std::optional<DesktopEventType> mouseDownOf(std::uint16_t code) {
    switch (code) {
        case BTN_LEFT: return DesktopEventType::leftMouseDown;
        case BTN_RIGHT: return DesktopEventType::rightMouseDown;
        case BTN_MIDDLE:
        case BTN_SIDE:
        case BTN_EXTRA:
        case BTN_FORWARD:
        case BTN_BACK:
        case BTN_TASK: return DesktopEventType::otherMouseDown;
        default: return std::nullopt;
    }
}

// Codes from BTN_MISC up to the first key after the button block are buttons of pointers, pens,
// touchpads, joysticks and game pads; only the mouse buttons above mean a click.
bool isButtonBlock(std::uint16_t code) { return code >= BTN_MISC && code < KEY_OK; }

}  // namespace

DesktopEvent EvdevKeyTranslator::change(DeviceId device, ModifierKey key, bool down) {
    auto& bits = held_[device];
    const auto bit = bitOf(key);
    auto& count = heldCount_[static_cast<std::size_t>(key)];
    if (down && (bits & bit) == 0) {
        bits |= bit;
        ++count;
    } else if (!down && (bits & bit) != 0) {
        bits &= static_cast<std::uint8_t>(~bit);
        --count;
    }
    return DesktopEvent{DesktopEventType::flagsChanged, keyCodeOf(key), flags()};
}

std::optional<DesktopEvent> EvdevKeyTranslator::key(DeviceId device, std::uint16_t code, std::int32_t value) {
    if (value != 0 && value != 1) return std::nullopt;  // auto-repeat, or nonsense
    const bool down = value == 1;
    if (const auto modifier = modifierKeyOf(code)) {
        const bool wasHere = (held_[device] & bitOf(*modifier)) != 0;
        // A press of a key this device already holds, or a release of one it never pressed, is
        // a duplicate: the state is right already. The release is still told, so a listener
        // that missed the press sees the flags as they are.
        if (down && wasHere) return std::nullopt;
        return change(device, *modifier, down);
    }
    if (const auto mouse = mouseDownOf(code)) {
        if (!down) return std::nullopt;
        return DesktopEvent{*mouse, 0, flags()};
    }
    if (isButtonBlock(code) || code >= keyCodeCount) return std::nullopt;
    const std::uint16_t ours = code == KEY_ESC ? key_code::escape : key_code::unmapped;
    return DesktopEvent{down ? DesktopEventType::keyDown : DesktopEventType::keyUp, ours, flags()};
}

std::vector<DesktopEvent> EvdevKeyTranslator::resync(DeviceId device, const KeyState& held) {
    std::vector<DesktopEvent> events;
    const std::uint8_t before = held_[device];
    std::uint8_t now = 0;
    for (std::uint16_t code : {KEY_LEFTMETA, KEY_RIGHTMETA, KEY_LEFTALT, KEY_RIGHTALT, KEY_LEFTCTRL,
                               KEY_RIGHTCTRL, KEY_LEFTSHIFT, KEY_RIGHTSHIFT}) {
        if (held.test(code)) now |= bitOf(*modifierKeyOf(code));
    }
    for (int pass = 0; pass < 2; ++pass) {
        const bool down = pass == 1;
        for (std::size_t k = 0; k < modifierKeyCount; ++k) {
            const auto key = static_cast<ModifierKey>(k);
            const bool was = (before & bitOf(key)) != 0;
            const bool is = (now & bitOf(key)) != 0;
            if (was != is && is == down) events.push_back(change(device, key, down));
        }
    }
    return events;
}

std::vector<DesktopEvent> EvdevKeyTranslator::removeDevice(DeviceId device) {
    auto events = resync(device, KeyState{});
    held_.erase(device);
    return events;
}

std::uint64_t EvdevKeyTranslator::flags() const noexcept {
    std::uint64_t result = 0;
    for (std::size_t key = 0; key < heldCount_.size(); ++key) {
        if (heldCount_[key] != 0) result |= flagsOf(static_cast<ModifierKey>(key));
    }
    return result;
}

}  // namespace nupo::evdev
