#pragma once
// Posts a key down and its key up with `flags` through a synthesizer's private source, as the
// paste does; false when any step is refused.

#include <cstdint>

#include "app/ports/key_synthesizer.h"

namespace nupo::testing_support {

inline bool postChord(KeySynthesizer& keys, std::uint16_t keyCode, std::uint64_t flags) {
    const auto source = keys.makePrivateEventSource();
    if (!source) return false;
    auto down = source->makeKeyboardEvent(keyCode, true);
    auto up = source->makeKeyboardEvent(keyCode, false);
    if (!down || !up) return false;
    down->setFlags(flags);
    up->setFlags(flags);
    const bool sentDown = keys.post(*down);
    const bool sentUp = keys.post(*up);
    return sentDown && sentUp;
}

}  // namespace nupo::testing_support
