#pragma once
// Which keystroke pastes into the application in front. The logic speaks the key vocabulary of
// desktop_events.h, in which "Command-V" is sent as V with the Control flag (the Linux
// backend posts the keys as they stand). Terminal emulators take Ctrl+Shift+V; xterm and
// urxvt have no key for the clipboard, so they get Shift+Insert, which pastes the PRIMARY
// selection, and the text goes there too.

#include <cstdint>
#include <string_view>

namespace nupo {

struct PasteKeystroke {
    std::uint16_t keyCode = 0;
    std::uint64_t flags = 0;
    // The text must also be offered as the PRIMARY selection.
    bool viaPrimarySelection = false;

    bool operator==(const PasteKeystroke&) const = default;
};

// `windowClass` as the accessibility port reports it: the WM_CLASS instance or class name,
// both joined by a NUL or white space, or a Wayland application id. Compared ignoring case.
PasteKeystroke pasteKeystrokeFor(std::string_view windowClass);

}  // namespace nupo
