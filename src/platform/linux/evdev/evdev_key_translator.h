#pragma once
// Turns the kernel's key and button records (EV_KEY of <linux/input.h>) into events of the key
// vocabulary. evdev codes name physical keys with their side, so no keymap is involved: right
// Super is KEY_RIGHTMETA on every layout. Several devices at once: a modifier is held while any
// device holds it, so a Shift on one keyboard and the trigger on another still combine.
//
// Pure; one thread at a time.

#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "app/ports/desktop_events.h"

namespace nupo::evdev {

// KEY_MAX + 1 of <linux/input-event-codes.h>.
inline constexpr std::size_t keyCodeCount = 0x300;
using KeyState = std::bitset<keyCodeCount>;
using DeviceId = std::uint32_t;

// The modifier an evdev key code is; nullopt for every other code.
std::optional<ModifierKey> modifierKeyOf(std::uint16_t code) noexcept;

class EvdevKeyTranslator {
public:
    // One EV_KEY record of `device`: value 1 is a press, 0 a release, 2 the kernel's auto-repeat
    // (which gives nothing: the first press already counted). Modifiers give flags changed with
    // the flags after the change; Escape gives key down/up 53; mouse buttons give their mouse
    // down on press; touch and tool codes of touchpads, pens and game pads give nothing; every
    // other key is key down/up of key_code::unmapped, so no evdev code passes for ours.
    std::optional<DesktopEvent> key(DeviceId device, std::uint16_t code, std::int32_t value);

    // The keys `device` holds now, read from the device when it is opened or after the kernel
    // dropped events: the modifiers that changed come out as the flags changed events that were
    // missed, releases first, so a trigger let go during the gap still ends the recording.
    std::vector<DesktopEvent> resync(DeviceId device, const KeyState& held);
    // The device is gone: whatever it held is released.
    std::vector<DesktopEvent> removeDevice(DeviceId device);

    // The flags word of the modifier keys held now, over all devices.
    std::uint64_t flags() const noexcept;

private:
    DesktopEvent change(DeviceId device, ModifierKey key, bool down);

    // Per device, the modifier keys it holds (bit = ModifierKey).
    std::map<DeviceId, std::uint8_t> held_;
    std::array<std::uint16_t, modifierKeyCount> heldCount_{};
};

}  // namespace nupo::evdev
