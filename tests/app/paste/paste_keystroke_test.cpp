#include "app/paste/paste_keystroke.h"

#include <string>

#include <gtest/gtest.h>

#include "app/ports/desktop_events.h"

namespace nupo {
namespace {

const PasteKeystroke ctrlV{key_code::v, modifier_flag::control, false};
const PasteKeystroke ctrlShiftV{key_code::v, modifier_flag::control | modifier_flag::shift, false};
const PasteKeystroke shiftInsert{key_code::insert, modifier_flag::shift, true};

struct KeystrokeCase {
    std::string windowClass;
    PasteKeystroke expected;
};

class PasteKeystrokeTable : public ::testing::TestWithParam<KeystrokeCase> {};

TEST_P(PasteKeystrokeTable, FollowsTheWindowClass) {
    const PasteKeystroke k = pasteKeystrokeFor(GetParam().windowClass);
    EXPECT_EQ(k.keyCode, GetParam().expected.keyCode);
    EXPECT_EQ(k.flags, GetParam().expected.flags);
    EXPECT_EQ(k.viaPrimarySelection, GetParam().expected.viaPrimarySelection);
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    WindowClasses, PasteKeystrokeTable,
    ::testing::Values(
        // WM_CLASS instance and class names as the programs set them, alone or joined.
        KeystrokeCase{"gnome-terminal-server\0Gnome-terminal"s, ctrlShiftV},
        KeystrokeCase{"Gnome-terminal", ctrlShiftV}, KeystrokeCase{"org.gnome.Terminal", ctrlShiftV},
        KeystrokeCase{"konsole\0konsole"s, ctrlShiftV}, KeystrokeCase{"org.kde.konsole", ctrlShiftV},
        KeystrokeCase{"xfce4-terminal Xfce4-terminal", ctrlShiftV},
        KeystrokeCase{"tilix\0Tilix"s, ctrlShiftV}, KeystrokeCase{"com.gexperts.Tilix", ctrlShiftV},
        KeystrokeCase{"terminator\0Terminator"s, ctrlShiftV},
        KeystrokeCase{"Alacritty\0Alacritty"s, ctrlShiftV}, KeystrokeCase{"kitty\0kitty"s, ctrlShiftV},
        KeystrokeCase{"org.wezfurlong.wezterm", ctrlShiftV}, KeystrokeCase{"foot", ctrlShiftV},
        KeystrokeCase{"footclient", ctrlShiftV}, KeystrokeCase{"st\0st-256color"s, ctrlShiftV},
        KeystrokeCase{"st-256color", ctrlShiftV}, KeystrokeCase{"xterm\0XTerm"s, shiftInsert},
        KeystrokeCase{"XTerm", shiftInsert}, KeystrokeCase{"xterm\0UXTerm"s, shiftInsert},
        KeystrokeCase{"urxvt\0URxvt"s, shiftInsert}, KeystrokeCase{"URxvt", shiftInsert},
        KeystrokeCase{"rxvt-unicode", shiftInsert},
        // Wayland application ids, as the compositor or the accessibility tree reports them.
        KeystrokeCase{"Alacritty", ctrlShiftV}, KeystrokeCase{"kitty", ctrlShiftV},
        KeystrokeCase{"org.gnome.Ptyxis", ctrlShiftV}, KeystrokeCase{"org.gnome.Console", ctrlShiftV},
        KeystrokeCase{"com.mitchellh.ghostty", ctrlShiftV},
        // An XWayland terminal as sway names it: WM_CLASS instance and class.
        KeystrokeCase{"xterm XTerm", shiftInsert}, KeystrokeCase{"foot foot", ctrlShiftV},
        KeystrokeCase{"org.gnome.Ptyxis.Devel", ctrlShiftV},
        // Everything else gets the ordinary paste.
        KeystrokeCase{"gedit\0Gedit"s, ctrlV}, KeystrokeCase{"org.gnome.TextEditor", ctrlV},
        KeystrokeCase{"firefox-esr\0firefox-esr"s, ctrlV}, KeystrokeCase{"", ctrlV},
        KeystrokeCase{"sterm", ctrlV}, KeystrokeCase{"xtermish", ctrlV},
        KeystrokeCase{"my-kitty-notes", ctrlV}, KeystrokeCase{"konsolex", ctrlV}));

}  // namespace
}  // namespace nupo
