// What the evdev translator makes of the kernel's key records: the key table of the Linux
// edition with sides, several keyboards at once, auto-repeat, buttons that are not clicks, and
// the resynchronisation after the kernel dropped events.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <ostream>
#include <string>

#include "platform/linux/evdev/evdev_key_translator.h"
#include "support/key_events.h"

namespace nupo {

namespace evdev {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Optional;

using namespace key_events;

struct ModifierCase {
    std::string name;
    std::uint16_t evdevCode;
    std::uint16_t keyCode;
    std::uint64_t flags;
};

class ModifierKeys : public ::testing::TestWithParam<ModifierCase> {};

TEST_P(ModifierKeys, PressAndReleaseGiveFlagsChangedWithTheirSide) {
    const auto& c = GetParam();
    EvdevKeyTranslator t;
    EXPECT_THAT(t.key(1, c.evdevCode, 1), Optional(flagsChanged(c.keyCode, c.flags)));
    EXPECT_EQ(t.flags(), c.flags);
    EXPECT_THAT(t.key(1, c.evdevCode, 0), Optional(flagsChanged(c.keyCode, 0)));
    EXPECT_EQ(t.flags(), 0U);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ModifierKeys,
    ::testing::Values(ModifierCase{"RightSuper", KEY_RIGHTMETA, key_code::rightCommand, C | RC},
                      ModifierCase{"LeftSuper", KEY_LEFTMETA, key_code::leftCommand, C | LC},
                      ModifierCase{"RightAlt", KEY_RIGHTALT, key_code::rightOption, O | RO},
                      ModifierCase{"LeftAlt", KEY_LEFTALT, key_code::option, O | LO},
                      // Right Ctrl plays Fn and never sets Control.
                      ModifierCase{"RightCtrl", KEY_RIGHTCTRL, key_code::function, F},
                      ModifierCase{"LeftCtrl", KEY_LEFTCTRL, key_code::control, Ct},
                      ModifierCase{"LeftShift", KEY_LEFTSHIFT, key_code::shift, S},
                      ModifierCase{"RightShift", KEY_RIGHTSHIFT, key_code::rightShift, S}),
    [](const auto& info) { return info.param.name; });

struct OtherKeyCase {
    std::string name;
    std::uint16_t evdevCode;
    std::optional<DesktopEvent> press;
    std::optional<DesktopEvent> release;
};

class OtherKeys : public ::testing::TestWithParam<OtherKeyCase> {};

TEST_P(OtherKeys, AreTranslatedWithoutPassingEvdevCodesThrough) {
    const auto& c = GetParam();
    EvdevKeyTranslator t;
    EXPECT_EQ(t.key(1, c.evdevCode, 1), c.press);
    EXPECT_EQ(t.key(1, c.evdevCode, 0), c.release);
}

const DesktopEvent unmappedDown{DesktopEventType::keyDown, key_code::unmapped, 0};
const DesktopEvent unmappedUp{DesktopEventType::keyUp, key_code::unmapped, 0};

INSTANTIATE_TEST_SUITE_P(
    Table, OtherKeys,
    ::testing::Values(OtherKeyCase{"Escape", KEY_ESC,
                                   DesktopEvent{DesktopEventType::keyDown, key_code::escape, 0},
                                   DesktopEvent{DesktopEventType::keyUp, key_code::escape, 0}},
                      // evdev's 53 is the slash key: it must not pass for our Escape (53).
                      OtherKeyCase{"Slash", KEY_SLASH, unmappedDown, unmappedUp},
                      OtherKeyCase{"V", KEY_V, unmappedDown, unmappedUp},
                      OtherKeyCase{"F12", KEY_F12, unmappedDown, unmappedUp},
                      OtherKeyCase{"LeftButton", BTN_LEFT,
                                   DesktopEvent{DesktopEventType::leftMouseDown, 0, 0}, std::nullopt},
                      OtherKeyCase{"RightButton", BTN_RIGHT,
                                   DesktopEvent{DesktopEventType::rightMouseDown, 0, 0}, std::nullopt},
                      OtherKeyCase{"MiddleButton", BTN_MIDDLE,
                                   DesktopEvent{DesktopEventType::otherMouseDown, 0, 0}, std::nullopt},
                      OtherKeyCase{"BackButton", BTN_SIDE,
                                   DesktopEvent{DesktopEventType::otherMouseDown, 0, 0}, std::nullopt},
                      // A finger on a touchpad or a pen near a tablet is not a click.
                      OtherKeyCase{"TouchpadTouch", BTN_TOUCH, std::nullopt, std::nullopt},
                      OtherKeyCase{"TouchpadFinger", BTN_TOOL_FINGER, std::nullopt, std::nullopt},
                      OtherKeyCase{"PenTool", BTN_TOOL_PEN, std::nullopt, std::nullopt},
                      OtherKeyCase{"GamepadSouth", BTN_SOUTH, std::nullopt, std::nullopt},
                      OtherKeyCase{"OutOfRange", 0x300, std::nullopt, std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(EvdevKeyTranslator, AutoRepeatGivesNothing) {
    EvdevKeyTranslator t;
    ASSERT_TRUE(t.key(1, KEY_RIGHTMETA, 1));
    EXPECT_EQ(t.key(1, KEY_RIGHTMETA, 2), std::nullopt);
    ASSERT_TRUE(t.key(1, KEY_A, 1));
    EXPECT_EQ(t.key(1, KEY_A, 2), std::nullopt);
    EXPECT_EQ(t.flags(), C | RC);
}

TEST(EvdevKeyTranslator, OtherKeysCarryTheHeldFlags) {
    EvdevKeyTranslator t;
    t.key(1, KEY_RIGHTMETA, 1);
    t.key(1, KEY_LEFTSHIFT, 1);
    EXPECT_THAT(t.key(1, KEY_A, 1),
                Optional(DesktopEvent{DesktopEventType::keyDown, key_code::unmapped, C | RC | S}));
    EXPECT_THAT(t.key(1, BTN_LEFT, 1),
                Optional(DesktopEvent{DesktopEventType::leftMouseDown, 0, C | RC | S}));
}

TEST(EvdevKeyTranslator, AModifierIsHeldWhileAnyKeyboardHoldsIt) {
    EvdevKeyTranslator t;
    // Shift on the laptop's keyboard, and on an external one; the laptop lets go first.
    EXPECT_THAT(t.key(1, KEY_LEFTSHIFT, 1), Optional(flagsChanged(key_code::shift, S)));
    EXPECT_THAT(t.key(2, KEY_RIGHTSHIFT, 1), Optional(flagsChanged(key_code::rightShift, S)));
    EXPECT_THAT(t.key(1, KEY_LEFTSHIFT, 0), Optional(flagsChanged(key_code::shift, S)));
    EXPECT_THAT(t.key(2, KEY_RIGHTSHIFT, 0), Optional(flagsChanged(key_code::rightShift, 0)));
    // The same key on two keyboards.
    t.key(1, KEY_RIGHTMETA, 1);
    t.key(2, KEY_RIGHTMETA, 1);
    EXPECT_THAT(t.key(2, KEY_RIGHTMETA, 0), Optional(flagsChanged(key_code::rightCommand, C | RC)));
    EXPECT_THAT(t.key(1, KEY_RIGHTMETA, 0), Optional(flagsChanged(key_code::rightCommand, 0)));
}

TEST(EvdevKeyTranslator, AReleaseNeverSeenGoingDownStillTellsTheFlags) {
    EvdevKeyTranslator t;
    t.key(1, KEY_LEFTALT, 1);
    EXPECT_THAT(t.key(2, KEY_LEFTALT, 0), Optional(flagsChanged(key_code::option, O | LO)));
    EXPECT_EQ(t.flags(), O | LO);
}

TEST(EvdevKeyTranslator, ResyncTellsWhatChangedDuringTheGapReleasesFirst) {
    EvdevKeyTranslator t;
    t.key(1, KEY_RIGHTMETA, 1);
    KeyState held;
    held.set(KEY_LEFTSHIFT);
    held.set(KEY_A);  // a missed letter is not replayed
    EXPECT_THAT(t.resync(1, held),
                ElementsAre(flagsChanged(key_code::rightCommand, 0), flagsChanged(key_code::shift, S)));
    EXPECT_THAT(t.resync(1, held), IsEmpty());
    EXPECT_EQ(t.flags(), S);
}

TEST(EvdevKeyTranslator, ResyncOfOneDeviceLeavesTheOthersKeys) {
    EvdevKeyTranslator t;
    t.key(1, KEY_RIGHTMETA, 1);
    t.key(2, KEY_RIGHTMETA, 1);
    EXPECT_THAT(t.resync(2, KeyState{}), ElementsAre(flagsChanged(key_code::rightCommand, C | RC)));
    EXPECT_EQ(t.flags(), C | RC);
}

TEST(EvdevKeyTranslator, AnUnpluggedKeyboardLetsGoOfItsKeys) {
    EvdevKeyTranslator t;
    t.key(1, KEY_RIGHTCTRL, 1);
    t.key(1, KEY_LEFTSHIFT, 1);
    EXPECT_THAT(t.removeDevice(1),
                ElementsAre(flagsChanged(key_code::function, S), flagsChanged(key_code::shift, 0)));
    EXPECT_EQ(t.flags(), 0U);
    EXPECT_THAT(t.removeDevice(1), IsEmpty());
}

}  // namespace
}  // namespace evdev
}  // namespace nupo
