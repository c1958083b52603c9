// What the translator makes of raw X key and button events: the key table of the X11 edition,
// the side-aware flags, seeding from the keymap, and the keys that must never pass for a code
// of the vocabulary.

#include <X11/keysym.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <ostream>
#include <string>

#include "platform/linux/x11_input/x11_key_translator.h"
#include "support/key_events.h"

namespace nupo {

namespace x11_input {
namespace {

using ::testing::Optional;

using namespace key_events;

DesktopEvent keyDown(std::uint16_t keyCode, std::uint64_t flags = 0) {
    return {DesktopEventType::keyDown, keyCode, flags};
}
DesktopEvent keyUp(std::uint16_t keyCode, std::uint64_t flags = 0) {
    return {DesktopEventType::keyUp, keyCode, flags};
}

// The evdev keycodes of a PC keyboard with a US layout, as Xvfb and most desktops have them.
constexpr std::uint8_t superL = 133, superR = 134, altL = 64, altR = 108, ctrlL = 37, ctrlR = 105,
                       shiftL = 50, shiftR = 62, escape = 9, keyX = 53, keyC = 54, keyV = 55;

// ---- Every row of the key table --------------------------------------------------------------

struct ModifierCase {
    std::string name;
    std::uint8_t keycode;
    KeySym keysym;
    std::uint16_t keyCode;
    std::uint64_t flags;
};
void PrintTo(const ModifierCase& c, std::ostream* os) { *os << c.name; }

class ModifierKeys : public ::testing::TestWithParam<ModifierCase> {};

TEST_P(ModifierKeys, PressAndReleaseAreFlagsChangesWithTheFlagsAfterTheChange) {
    const ModifierCase& c = GetParam();
    X11KeyTranslator translator;
    EXPECT_THAT(translator.keyPressed(c.keycode, c.keysym), Optional(flagsChanged(c.keyCode, c.flags)));
    EXPECT_EQ(translator.flags(), c.flags);
    EXPECT_THAT(translator.keyReleased(c.keycode, c.keysym), Optional(flagsChanged(c.keyCode, 0)));
    EXPECT_EQ(translator.flags(), 0U);
}

INSTANTIATE_TEST_SUITE_P(
    KeyTable, ModifierKeys,
    ::testing::Values(ModifierCase{"SuperRIsRightCommand", superR, XK_Super_R, 54, C | RC},
                      ModifierCase{"SuperLIsLeftCommand", superL, XK_Super_L, 55, C | LC},
                      ModifierCase{"AltRIsRightOption", altR, XK_Alt_R, 61, O | RO},
                      ModifierCase{"AltGrIsRightOption", altR, XK_ISO_Level3_Shift, 61, O | RO},
                      ModifierCase{"MetaRIsRightOption", altR, XK_Meta_R, 61, O | RO},
                      ModifierCase{"AltLIsLeftOption", altL, XK_Alt_L, 58, O | LO},
                      ModifierCase{"MetaLIsLeftOption", altL, XK_Meta_L, 58, O | LO},
                      ModifierCase{"ControlRIsTheFunctionKeyNeverControl", ctrlR, XK_Control_R, 63, F},
                      ModifierCase{"ControlLIsControl", ctrlL, XK_Control_L, 59, Ct},
                      ModifierCase{"ShiftLIsShift", shiftL, XK_Shift_L, 56, S},
                      ModifierCase{"ShiftRIsShift", shiftR, XK_Shift_R, 60, S},
                      // A layout option that puts AltGr on the right Super key.
                      ModifierCase{"AltGrMovedToTheSuperKey", superR, XK_ISO_Level3_Shift, 61, O | RO}),
    [](const auto& info) { return info.param.name; });

// ---- Keys that are no modifier ---------------------------------------------------------------

TEST(X11KeyTranslator, EscapeIsKeyCode53BothWays) {
    X11KeyTranslator translator;
    EXPECT_THAT(translator.keyPressed(escape, XK_Escape), Optional(keyDown(key_code::escape)));
    EXPECT_THAT(translator.keyReleased(escape, XK_Escape), Optional(keyUp(key_code::escape)));
}

struct OtherKeyCase {
    std::string name;
    std::uint8_t keycode;
    KeySym keysym;
};
void PrintTo(const OtherKeyCase& c, std::ostream* os) { *os << c.name; }

class OtherKeys : public ::testing::TestWithParam<OtherKeyCase> {};

TEST_P(OtherKeys, AreKeyDownsOfNoSpecialCode) {
    const OtherKeyCase& c = GetParam();
    X11KeyTranslator translator;
    const auto down = translator.keyPressed(c.keycode, c.keysym);
    ASSERT_TRUE(down);
    EXPECT_EQ(down->type, DesktopEventType::keyDown);
    EXPECT_EQ(down->keyCode, key_code::unmapped);
    EXPECT_THAT(translator.keyReleased(c.keycode, c.keysym), Optional(keyUp(key_code::unmapped)));
    EXPECT_EQ(translator.flags(), 0U);
}

INSTANTIATE_TEST_SUITE_P(
    NeverPassedThrough, OtherKeys,
    ::testing::Values(
        // X keycodes 53 and 54 are x and c: they must not read as Escape and right Command.
        OtherKeyCase{"XAtKeycode53", keyX, XK_x}, OtherKeyCase{"CAtKeycode54", keyC, XK_c},
        OtherKeyCase{"V", keyV, XK_v}, OtherKeyCase{"Return", 36, XK_Return},
        OtherKeyCase{"CapsLock", 66, XK_Caps_Lock}, OtherKeyCase{"NumLock", 77, XK_Num_Lock},
        OtherKeyCase{"Menu", 135, XK_Menu}, OtherKeyCase{"HyperL", 207, XK_Hyper_L},
        OtherKeyCase{"KanaKey", 101, XK_Hiragana_Katakana}, OtherKeyCase{"NoSymbolAtKeycode61", 61, NoSymbol},
        // Escape moved elsewhere by the layout: the key at Escape's old place is just a key.
        OtherKeyCase{"GraveAtTheEscapePlace", escape, XK_grave}),
    [](const auto& info) { return info.param.name; });

TEST(X11KeyTranslator, KeysCarryTheModifiersHeld) {
    X11KeyTranslator translator;
    translator.keyPressed(ctrlL, XK_Control_L);
    translator.keyPressed(superR, XK_Super_R);
    EXPECT_THAT(translator.keyPressed(keyV, XK_v), Optional(keyDown(key_code::unmapped, Ct | C | RC)));
    EXPECT_THAT(translator.keyPressed(escape, XK_Escape), Optional(keyDown(key_code::escape, Ct | C | RC)));
}

// ---- Mouse buttons ---------------------------------------------------------------------------

TEST(X11KeyTranslator, ButtonsOneThreeAndTheOthersCountTheWheelDoesNot) {
    const std::map<unsigned, std::optional<DesktopEventType>> expected{
        {0, std::nullopt},
        {1, DesktopEventType::leftMouseDown},
        {2, DesktopEventType::otherMouseDown},
        {3, DesktopEventType::rightMouseDown},
        {4, std::nullopt},
        {5, std::nullopt},
        {6, std::nullopt},
        {7, std::nullopt},
        {8, DesktopEventType::otherMouseDown},
        {9, DesktopEventType::otherMouseDown},
    };
    X11KeyTranslator translator;
    translator.keyPressed(shiftL, XK_Shift_L);
    for (const auto& [button, type] : expected) {
        const auto event = translator.buttonPressed(button);
        if (!type) {
            EXPECT_FALSE(event) << "button " << button;
            continue;
        }
        EXPECT_THAT(event, Optional(DesktopEvent{*type, 0, S})) << "button " << button;
    }
}

// ---- Sides are independent, and so is the order of release -----------------------------------

struct Step {
    std::uint8_t keycode;
    KeySym keysym;
    bool down;
    DesktopEvent expected;
};

void play(const std::vector<Step>& steps) {
    X11KeyTranslator translator;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        const auto event = step.down ? translator.keyPressed(step.keycode, step.keysym)
                                     : translator.keyReleased(step.keycode, step.keysym);
        EXPECT_THAT(event, Optional(step.expected)) << "step " << i;
    }
    EXPECT_EQ(translator.flags(), 0U);
}

TEST(X11KeyTranslator, LeftAndRightCommandAreHeldIndependently) {
    play({
        {superL, XK_Super_L, true, flagsChanged(55, C | LC)},
        {superR, XK_Super_R, true, flagsChanged(54, C | LC | RC)},
        {superR, XK_Super_R, false, flagsChanged(54, C | LC)},
        {superR, XK_Super_R, true, flagsChanged(54, C | LC | RC)},
        {superL, XK_Super_L, false, flagsChanged(55, C | RC)},
        {superR, XK_Super_R, false, flagsChanged(54, 0)},
    });
}

TEST(X11KeyTranslator, LeftAndRightOptionAreHeldIndependently) {
    play({
        {altR, XK_ISO_Level3_Shift, true, flagsChanged(61, O | RO)},
        {altL, XK_Alt_L, true, flagsChanged(58, O | LO | RO)},
        {altR, XK_ISO_Level3_Shift, false, flagsChanged(61, O | LO)},
        {altL, XK_Alt_L, false, flagsChanged(58, 0)},
    });
}

TEST(X11KeyTranslator, RightCtrlStaysTheFunctionKeyWhileLeftCtrlComesAndGoes) {
    play({
        {ctrlR, XK_Control_R, true, flagsChanged(63, F)},
        {ctrlL, XK_Control_L, true, flagsChanged(59, F | Ct)},
        {ctrlL, XK_Control_L, false, flagsChanged(59, F)},
        {ctrlR, XK_Control_R, false, flagsChanged(63, 0)},
    });
}

TEST(X11KeyTranslator, ShiftStaysWhileEitherShiftIsDown) {
    play({
        {shiftL, XK_Shift_L, true, flagsChanged(56, S)},
        {shiftR, XK_Shift_R, true, flagsChanged(60, S)},
        {shiftL, XK_Shift_L, false, flagsChanged(56, S)},
        {shiftR, XK_Shift_R, false, flagsChanged(60, 0)},
    });
}

TEST(X11KeyTranslator, TriggerReleasedBeforeShift) {
    play({
        {superR, XK_Super_R, true, flagsChanged(54, C | RC)},
        {shiftL, XK_Shift_L, true, flagsChanged(56, C | RC | S)},
        {superR, XK_Super_R, false, flagsChanged(54, S)},
        {shiftL, XK_Shift_L, false, flagsChanged(56, 0)},
    });
}

TEST(X11KeyTranslator, ShiftReleasedBeforeTheTrigger) {
    play({
        {shiftR, XK_Shift_R, true, flagsChanged(60, S)},
        {altR, XK_Alt_R, true, flagsChanged(61, O | RO | S)},
        {shiftR, XK_Shift_R, false, flagsChanged(60, O | RO)},
        {altR, XK_Alt_R, false, flagsChanged(61, 0)},
    });
}

TEST(X11KeyTranslator, AutoRepeatOfAHeldModifierGivesNothing) {
    X11KeyTranslator translator;
    ASSERT_TRUE(translator.keyPressed(superR, XK_Super_R));
    EXPECT_FALSE(translator.keyPressed(superR, XK_Super_R));
    EXPECT_THAT(translator.keyReleased(superR, XK_Super_R), Optional(flagsChanged(54, 0)));
}

TEST(X11KeyTranslator, AReleaseIsReadAsTheKeyThatWentDownThere) {
    // The layout changed while the key was held: the release still lets go of right Command.
    X11KeyTranslator translator;
    translator.keyPressed(superR, XK_Super_R);
    EXPECT_THAT(translator.keyReleased(superR, XK_ISO_Level3_Shift), Optional(flagsChanged(54, 0)));
}

TEST(X11KeyTranslator, AReleaseNeverSeenGoingDownStillReportsTheFlags) {
    X11KeyTranslator translator;
    translator.keyPressed(shiftL, XK_Shift_L);
    EXPECT_THAT(translator.keyReleased(superR, XK_Super_R), Optional(flagsChanged(54, S)));
}

// ---- Seeding from the keymap -----------------------------------------------------------------

std::array<char, 32> keymapWith(std::initializer_list<std::uint8_t> keycodes) {
    std::array<char, 32> keymap{};
    for (std::uint8_t keycode : keycodes) {
        keymap[keycode / 8] =
            static_cast<char>(static_cast<unsigned char>(keymap[keycode / 8]) | (1U << (keycode % 8)));
    }
    return keymap;
}

KeySym usLayout(std::uint8_t keycode) {
    static const std::map<std::uint8_t, KeySym> layout{
        {superL, XK_Super_L},  {superR, XK_Super_R},  {altL, XK_Alt_L},     {altR, XK_Alt_R},
        {ctrlL, XK_Control_L}, {ctrlR, XK_Control_R}, {shiftL, XK_Shift_L}, {shiftR, XK_Shift_R},
        {escape, XK_Escape},   {keyV, XK_v},          {255, XK_Super_L},
    };
    const auto it = layout.find(keycode);
    return it == layout.end() ? NoSymbol : it->second;
}

TEST(X11KeyTranslator, SeedTakesTheHeldModifiersAndNothingElse) {
    X11KeyTranslator translator;
    translator.seed(keymapWith({superR, shiftL, keyV, escape, 38}), usLayout);
    EXPECT_EQ(translator.flags(), C | RC | S);
    // The keys held at the start come up as any other.
    EXPECT_THAT(translator.keyReleased(superR, XK_Super_R), Optional(flagsChanged(54, S)));
    EXPECT_FALSE(translator.keyPressed(shiftL, XK_Shift_L));  // still down: a repeat
    EXPECT_THAT(translator.keyReleased(shiftL, XK_Shift_L), Optional(flagsChanged(56, 0)));
}

TEST(X11KeyTranslator, SeedReadsEveryBitOfTheKeymap) {
    X11KeyTranslator translator;
    translator.seed(keymapWith({255}), usLayout);  // the last bit of the last byte
    EXPECT_EQ(translator.flags(), C | LC);
}

TEST(X11KeyTranslator, SeedForgetsWhatWasHeldBefore) {
    X11KeyTranslator translator;
    translator.keyPressed(ctrlR, XK_Control_R);
    translator.keyPressed(altL, XK_Alt_L);
    translator.seed(keymapWith({ctrlL}), usLayout);
    EXPECT_EQ(translator.flags(), Ct);
    EXPECT_THAT(translator.keyPressed(ctrlR, XK_Control_R), Optional(flagsChanged(63, Ct | F)));
}

}  // namespace
}  // namespace x11_input
}  // namespace nupo
