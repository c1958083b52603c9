#include "app/paste/paste_keystroke.h"

#include <array>
#include <cctype>

#include "app/ports/desktop_events.h"

namespace nupo {

namespace {

// WM_CLASS instance and class names, and Wayland application ids, as these programs set them.
constexpr std::array<std::string_view, 39> clipboardTerminals = {
    "gnome-terminal",
    "gnome-terminal-server",
    "org.gnome.terminal",
    "konsole",
    "org.kde.konsole",
    "yakuake",
    "org.kde.yakuake",
    "xfce4-terminal",
    "tilix",
    "com.gexperts.tilix",
    "terminator",
    "alacritty",
    "kitty",
    "wezterm",
    "org.wezfurlong.wezterm",
    "foot",
    "footclient",
    "st",
    "st-256color",
    "stterm",
    "stterm-256color",
    "mate-terminal",
    "lxterminal",
    "qterminal",
    "terminology",
    "sakura",
    "guake",
    "tilda",
    "kgx",
    "org.gnome.console",
    "org.gnome.ptyxis",
    "org.gnome.ptyxis.devel",
    "ptyxis",
    "cool-retro-term",
    "deepin-terminal",
    "contour",
    "rio",
    "ghostty",
    "com.mitchellh.ghostty",
};

// No clipboard paste key by default; Shift+Insert pastes PRIMARY.
constexpr std::array<std::string_view, 5> primaryTerminals = {
    "xterm", "uxterm", "urxvt", "rxvt", "rxvt-unicode",
};

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

template <std::size_t N>
bool anyNameIn(std::string_view windowClass, const std::array<std::string_view, N>& names) {
    // WM_CLASS holds two NUL-terminated names; a backend may also join them with spaces.
    std::size_t start = 0;
    while (start <= windowClass.size()) {
        std::size_t end = start;
        while (end < windowClass.size() && windowClass[end] != '\0' &&
               !std::isspace(static_cast<unsigned char>(windowClass[end]))) {
            ++end;
        }
        const std::string_view part = windowClass.substr(start, end - start);
        if (!part.empty()) {
            for (std::string_view name : names) {
                if (equalIgnoringCase(part, name)) return true;
            }
        }
        start = end + 1;
    }
    return false;
}

}  // namespace

PasteKeystroke pasteKeystrokeFor(std::string_view windowClass) {
    // xterm first: "XTerm" must not fall into a wider rule.
    if (anyNameIn(windowClass, primaryTerminals)) {
        return {key_code::insert, modifier_flag::shift, true};
    }
    if (anyNameIn(windowClass, clipboardTerminals)) {
        return {key_code::v, modifier_flag::control | modifier_flag::shift, false};
    }
    return {key_code::v, modifier_flag::control, false};
}

}  // namespace nupo
