#pragma once
// Readable failure messages for the values the desktop tests compare.

#include <ostream>

#include "app/ports/desktop_events.h"
#include "core/hotkey/hotkey_state_machine.h"

namespace nupo {

inline void PrintTo(const DesktopEvent& e, std::ostream* os) {
    *os << "{type " << static_cast<int>(e.type) << ", key " << e.keyCode << ", flags 0x" << std::hex
        << e.modifierFlags << std::dec << "}";
}

namespace hotkey_action {
inline const char* modeName(DictationMode mode) {
    return mode == DictationMode::normal ? "normal" : "english";
}
inline void PrintTo(const None&, std::ostream* os) { *os << "none"; }
inline void PrintTo(const StartRecording& a, std::ostream* os) {
    *os << "startRecording(" << modeName(a.mode) << ")";
}
inline void PrintTo(const SwitchMode& a, std::ostream* os) {
    *os << "switchMode(" << modeName(a.mode) << ")";
}
inline void PrintTo(const FinishRecording& a, std::ostream* os) {
    *os << "finishRecording(" << modeName(a.mode) << ")";
}
inline void PrintTo(const CancelRecording& a, std::ostream* os) {
    const char* names[] = {"chordedShortcut", "focusLost", "userCancelled", "tooShort"};
    *os << "cancelRecording(" << names[static_cast<int>(a.reason)] << ")";
}
}  // namespace hotkey_action

}  // namespace nupo
