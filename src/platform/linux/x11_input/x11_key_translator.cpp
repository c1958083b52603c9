#include "platform/linux/x11_input/x11_key_translator.h"

#include <X11/keysym.h>

namespace nupo::x11_input {

void X11KeyTranslator::seed(std::span<const char, 32> keymap, const KeysymLookup& keysymOf) {
    heldAt_.fill(std::nullopt);
    heldCount_.fill(0);
    for (unsigned keycode = 0; keycode < 256; ++keycode) {
        const auto byte = static_cast<unsigned char>(keymap[keycode / 8]);
        if ((byte & (1U << (keycode % 8))) == 0) continue;
        if (const auto key = modifierKeyOf(keysymOf(static_cast<std::uint8_t>(keycode)))) {
            heldAt_[keycode] = key;
            ++heldCount_[static_cast<std::size_t>(*key)];
        }
    }
}

std::optional<DesktopEvent> X11KeyTranslator::keyPressed(std::uint8_t keycode, KeySym keysym) {
    if (const auto key = modifierKeyOf(keysym)) {
        if (heldAt_[keycode]) return std::nullopt;
        heldAt_[keycode] = key;
        ++heldCount_[static_cast<std::size_t>(*key)];
        return DesktopEvent{DesktopEventType::flagsChanged, keyCodeOf(*key), flags()};
    }
    const std::uint16_t code = keysym == XK_Escape ? key_code::escape : key_code::unmapped;
    return DesktopEvent{DesktopEventType::keyDown, code, flags()};
}

std::optional<DesktopEvent> X11KeyTranslator::keyReleased(std::uint8_t keycode, KeySym keysym) {
    if (const auto key = heldAt_[keycode]) {
        heldAt_[keycode].reset();
        --heldCount_[static_cast<std::size_t>(*key)];
        return DesktopEvent{DesktopEventType::flagsChanged, keyCodeOf(*key), flags()};
    }
    if (const auto key = modifierKeyOf(keysym)) {
        return DesktopEvent{DesktopEventType::flagsChanged, keyCodeOf(*key), flags()};
    }
    const std::uint16_t code = keysym == XK_Escape ? key_code::escape : key_code::unmapped;
    return DesktopEvent{DesktopEventType::keyUp, code, flags()};
}

std::optional<DesktopEvent> X11KeyTranslator::buttonPressed(unsigned button) const {
    DesktopEventType type;
    switch (button) {
        case 1: type = DesktopEventType::leftMouseDown; break;
        case 3: type = DesktopEventType::rightMouseDown; break;
        case 0:
        case 4:
        case 5:
        case 6:
        case 7: return std::nullopt;
        default: type = DesktopEventType::otherMouseDown; break;
    }
    return DesktopEvent{type, 0, flags()};
}

std::uint64_t X11KeyTranslator::flags() const noexcept {
    std::uint64_t result = 0;
    for (std::size_t key = 0; key < heldCount_.size(); ++key) {
        if (heldCount_[key] != 0) result |= flagsOf(static_cast<ModifierKey>(key));
    }
    return result;
}

}  // namespace nupo::x11_input
