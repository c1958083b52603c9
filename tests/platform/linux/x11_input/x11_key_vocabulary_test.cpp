// Which X keys the synthesizer presses for a key of the vocabulary and its modifier flags.

#include <X11/keysym.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/linux/x11_input/x11_key_vocabulary.h"

namespace nupo::x11_input {
namespace {

using ::testing::ElementsAreArray;
using ::testing::Optional;

TEST(X11KeyVocabulary, KeysTheSynthesizerTypes) {
    const std::map<std::uint16_t, KeySym> expected{
        {key_code::v, XK_v},
        {key_code::insert, XK_Insert},
        {key_code::escape, XK_Escape},
        {key_code::rightCommand, XK_Super_R},
        {key_code::leftCommand, XK_Super_L},
        {key_code::shift, XK_Shift_L},
        {key_code::rightShift, XK_Shift_R},
        {key_code::option, XK_Alt_L},
        {key_code::rightOption, XK_Alt_R},
        {key_code::control, XK_Control_L},
        {key_code::function, XK_Control_R},
    };
    for (const auto& [code, keysym] : expected) EXPECT_THAT(keysymForKeyCode(code), Optional(keysym)) << code;
    for (std::uint16_t code :
         {std::uint16_t{0}, std::uint16_t{8}, std::uint16_t{55 + 1000}, key_code::unmapped}) {
        EXPECT_FALSE(keysymForKeyCode(code)) << code;
    }
}

TEST(X11KeyVocabulary, EveryTypedKeyReadsBackAsItself) {
    // What the synthesizer presses for a modifier code is the key the event source reports
    // with that code.
    for (std::uint16_t code = 0; code < 200; ++code) {
        const auto keysym = keysymForKeyCode(code);
        if (!keysym) continue;
        if (const auto key = modifierKeyOf(*keysym)) {
            EXPECT_EQ(keyCodeOf(*key), code);
        }
    }
}

struct FlagsCase {
    std::string name;
    std::uint64_t flags;
    std::vector<KeySym> keys;
};
void PrintTo(const FlagsCase& c, std::ostream* os) { *os << c.name; }

class ModifierKeysForFlags : public ::testing::TestWithParam<FlagsCase> {};

TEST_P(ModifierKeysForFlags, PressOrder) {
    EXPECT_THAT(modifierKeysymsFor(GetParam().flags), ElementsAreArray(GetParam().keys));
}

using namespace modifier_flag;
INSTANTIATE_TEST_SUITE_P(
    Flags, ModifierKeysForFlags,
    ::testing::Values(FlagsCase{"None", 0, {}}, FlagsCase{"ControlIsLeftCtrl", control, {XK_Control_L}},
                      FlagsCase{"ControlShift", control | shift, {XK_Control_L, XK_Shift_L}},
                      FlagsCase{"ShiftIsLeftShift", shift, {XK_Shift_L}},
                      FlagsCase{"FunctionIsRightCtrl", function, {XK_Control_R}},
                      FlagsCase{"CommandAloneIsLeftSuper", command, {XK_Super_L}},
                      FlagsCase{"RightCommandBit", command | rightCommand, {XK_Super_R}},
                      FlagsCase{
                          "BothCommandBits", command | leftCommand | rightCommand, {XK_Super_L, XK_Super_R}},
                      FlagsCase{"OptionAloneIsLeftAlt", option, {XK_Alt_L}},
                      FlagsCase{"RightOptionBitWithoutTheFlag", rightOption, {XK_Alt_R}},
                      FlagsCase{"Everything",
                                control | function | shift | option | command,
                                {XK_Control_L, XK_Control_R, XK_Shift_L, XK_Alt_L, XK_Super_L}},
                      // Bits of no modifier (Caps Lock's alpha-shift, the numeric pad) press nothing.
                      FlagsCase{"UnknownBits", 0x10000 | 0x200000, {}}),
    [](const auto& info) { return info.param.name; });

TEST(X11KeyVocabulary, PcPlacesOfTheTypedKeys) {
    EXPECT_THAT(pcKeycodeOf(XK_v), Optional(std::uint8_t{55}));
    EXPECT_THAT(pcKeycodeOf(XK_Insert), Optional(std::uint8_t{118}));
    EXPECT_THAT(pcKeycodeOf(XK_Control_L), Optional(std::uint8_t{37}));
    EXPECT_THAT(pcKeycodeOf(XK_Super_R), Optional(std::uint8_t{134}));
    EXPECT_FALSE(pcKeycodeOf(XK_a));
    for (std::uint16_t code = 0; code < 200; ++code) {
        if (const auto keysym = keysymForKeyCode(code)) {
            EXPECT_TRUE(pcKeycodeOf(*keysym)) << code;
        }
    }
}

}  // namespace
}  // namespace nupo::x11_input
