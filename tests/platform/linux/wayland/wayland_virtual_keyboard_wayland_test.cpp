// The paste keys through sway's virtual keyboard into real Wayland programs: each program's
// paste chord brings in what the clipboard holds (and a terminal shows why it needs its own),
// and the synthesizer's own refusals.

#include "platform/linux/wayland/wayland_virtual_keyboard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/linux/wayland/support/wayland_clients.h"
#include "platform/linux/wayland/support/wayland_text_clients.h"
#include "platform/linux/wayland/wayland_pasteboard.h"
#include "support/key_chords.h"

namespace nupo {
namespace {

using namespace std::chrono_literals;
using namespace modifier_flag;
using testing_support::postChord;
using wayland_test::TextClient;
using wayland_test::TextClientKind;

struct Chord {
    TextClientKind client;
    std::uint16_t keyCode;
    std::uint64_t flags;
    // What the program receives instead of the clipboard's text; nullptr: that text.
    const char* instead = nullptr;
};

std::string nameOf(const ::testing::TestParamInfo<Chord>& info) {
    std::string name(wayland_test::nameOf(info.param.client));
    name += info.param.keyCode == key_code::insert ? "_ShiftInsert"
            : (info.param.flags & shift)           ? "_CtrlShiftV"
                                                   : "_CtrlV";
    return name;
}

class VirtualKeyboardPaste : public ::testing::TestWithParam<Chord> {
protected:
    void SetUp() override {
        if (!std::getenv("WAYLAND_DISPLAY")) GTEST_SKIP() << "needs scripts/wayland-session";
        clipboard_ = std::make_unique<WaylandPasteboard>(WaylandSelection::clipboard);
    }

    std::unique_ptr<WaylandPasteboard> clipboard_;
};

TEST_P(VirtualKeyboardPaste, TheProgramsPasteChordBringsInTheClipboard) {
    const Chord& chord = GetParam();
    const std::string text = "仮想キーボードで貼り付け and English";
    auto copier = wayland_test::holdWithWlCopy(*clipboard_, text, "text/plain;charset=utf-8");
    // First, as a desktop's keyboards are: the test session has no other, and a program that
    // sees the seat's first keyboard appear may miss the keys sent right after.
    WaylandKeySynthesizer keys;
    ASSERT_TRUE(keys.isAvailable()) << keys.unavailableReason().value_or("");
    TextClient client(chord.client);
    ASSERT_TRUE(client.waitUntilFocused());
    ASSERT_TRUE(postChord(keys, chord.keyCode, chord.flags));
    const std::string expected = chord.instead ? chord.instead : text;
    EXPECT_EQ(client.textOnceItIs(expected), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, VirtualKeyboardPaste,
    ::testing::Values(Chord{TextClientKind::foot, key_code::v, control | shift},
                      // A terminal passes Ctrl+V on as a control character, not as a paste.
                      Chord{TextClientKind::foot, key_code::v, control, "\x16"},
                      Chord{TextClientKind::gtk, key_code::v, control},
                      Chord{TextClientKind::gtk, key_code::insert, shift},
                      Chord{TextClientKind::qt, key_code::v, control},
                      Chord{TextClientKind::qt, key_code::insert, shift}),
    nameOf);

// The keyboard's place of V types K in Dvorak: the chord must not depend on the user's layout.
TEST(WaylandKeySynthesizer, TheUsersLayoutDoesNotChangeTheChord) {
    if (!std::getenv("WAYLAND_DISPLAY")) GTEST_SKIP() << "needs scripts/wayland-session";
    WaylandPasteboard clipboard(WaylandSelection::clipboard);
    const std::string text = "ドボラック配列でも";
    auto copier = wayland_test::holdWithWlCopy(clipboard, text, "text/plain;charset=utf-8");
    ASSERT_EQ(wayland_test::run(
                  {"swaymsg", "input type:keyboard xkb_layout us; input type:keyboard xkb_variant dvorak"})
                  .exitCode,
              0);
    WaylandKeySynthesizer keys;
    TextClient client(TextClientKind::gtk);
    const bool focused = client.waitUntilFocused();
    const bool sent = postChord(keys, key_code::v, control);
    const std::string received = client.textOnceItIs(text);
    wayland_test::run({"swaymsg", "input type:keyboard xkb_variant basic"});
    ASSERT_TRUE(focused && sent);
    EXPECT_EQ(received, text);
}

TEST(WaylandKeySynthesizer, TheUsersHeldModifiersComeFromWhatItIsGiven) {
    if (!std::getenv("WAYLAND_DISPLAY")) GTEST_SKIP() << "needs scripts/wayland-session";
    std::uint64_t held = shift | control;
    WaylandKeySynthesizer keys([&] { return held; });
    EXPECT_EQ(keys.heldModifierFlags(), shift | control);
    held = 0;
    EXPECT_EQ(keys.heldModifierFlags(), 0U);
    EXPECT_EQ(WaylandKeySynthesizer().heldModifierFlags(), 0U);
}

TEST(WaylandKeySynthesizer, RefusesWhatItCannotType) {
    if (!std::getenv("WAYLAND_DISPLAY")) GTEST_SKIP() << "needs scripts/wayland-session";
    WaylandKeySynthesizer keys;
    WaylandKeySynthesizer other;
    const auto source = keys.makePrivateEventSource();
    ASSERT_TRUE(source);
    EXPECT_EQ(source->makeKeyboardEvent(key_code::unmapped, true), nullptr);
    EXPECT_EQ(source->makeKeyboardEvent(0, true), nullptr);  // A: a letter the keymap lacks
    const auto foreign = other.makePrivateEventSource()->makeKeyboardEvent(key_code::v, true);
    EXPECT_FALSE(keys.post(*foreign));
    EXPECT_TRUE(keys.isAvailable());
}

}  // namespace
}  // namespace nupo
