// The virtual keyboard's own keymap, compiled with libxkbcommon as the compositor and every
// client compile it: each key of the vocabulary types its keysym, each modifier key sets the
// mask we announce for it, and Shift still gives V its capital.

#include "platform/linux/wayland/wayland_keymap.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <string>

#include "core/model/key_vocabulary.h"

namespace nupo::wayland_keys {
namespace {

using ::testing::ElementsAre;

struct Compiled {
    Compiled() {
        context.reset(xkb_context_new(static_cast<xkb_context_flags>(XKB_CONTEXT_NO_DEFAULT_INCLUDES |
                                                                     XKB_CONTEXT_NO_ENVIRONMENT_NAMES)));
        const std::string text(keymapText());
        keymap.reset(xkb_keymap_new_from_string(context.get(), text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                XKB_KEYMAP_COMPILE_NO_FLAGS));
    }
    std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context{nullptr, xkb_context_unref};
    std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap{nullptr, xkb_keymap_unref};
};

struct KeyRow {
    std::uint16_t keyCode;
    xkb_keysym_t keysym;
    const char* modifier;  // the XKB modifier its key holds, or nullptr
};

class EveryKey : public ::testing::TestWithParam<KeyRow> {};

TEST_P(EveryKey, TypesItsKeysymAndHoldsTheModifierWeAnnounce) {
    Compiled compiled;
    ASSERT_TRUE(compiled.keymap) << "the keymap does not compile";
    const auto evdev = evdevKeyOf(GetParam().keyCode);
    ASSERT_TRUE(evdev);
    std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> state(xkb_state_new(compiled.keymap.get()),
                                                                 xkb_state_unref);
    const xkb_keycode_t keycode = *evdev + 8;
    EXPECT_EQ(xkb_state_key_get_one_sym(state.get(), keycode), GetParam().keysym);
    xkb_state_update_key(state.get(), keycode, XKB_KEY_DOWN);
    const std::uint32_t depressed = xkb_state_serialize_mods(state.get(), XKB_STATE_MODS_DEPRESSED);
    EXPECT_EQ(depressed, modifierMaskOf(*evdev));
    if (GetParam().modifier) {
        const xkb_mod_index_t index = xkb_keymap_mod_get_index(compiled.keymap.get(), GetParam().modifier);
        EXPECT_EQ(depressed, 1u << index);
    } else {
        EXPECT_EQ(depressed, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Vocabulary, EveryKey,
                         ::testing::Values(KeyRow{key_code::v, XKB_KEY_v, nullptr},
                                           KeyRow{key_code::insert, XKB_KEY_Insert, nullptr},
                                           KeyRow{key_code::escape, XKB_KEY_Escape, nullptr},
                                           KeyRow{key_code::control, XKB_KEY_Control_L, XKB_MOD_NAME_CTRL},
                                           KeyRow{key_code::function, XKB_KEY_Control_R, XKB_MOD_NAME_CTRL},
                                           KeyRow{key_code::shift, XKB_KEY_Shift_L, XKB_MOD_NAME_SHIFT},
                                           KeyRow{key_code::rightShift, XKB_KEY_Shift_R, XKB_MOD_NAME_SHIFT},
                                           KeyRow{key_code::option, XKB_KEY_Alt_L, XKB_MOD_NAME_ALT},
                                           KeyRow{key_code::rightOption, XKB_KEY_Alt_R, XKB_MOD_NAME_ALT},
                                           KeyRow{key_code::leftCommand, XKB_KEY_Super_L, XKB_MOD_NAME_LOGO},
                                           KeyRow{key_code::rightCommand, XKB_KEY_Super_R,
                                                  XKB_MOD_NAME_LOGO}));

TEST(WaylandKeymap, ShiftGivesVItsCapitalAndLeavesInsertAlone) {
    Compiled compiled;
    ASSERT_TRUE(compiled.keymap);
    std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> state(xkb_state_new(compiled.keymap.get()),
                                                                 xkb_state_unref);
    xkb_state_update_key(state.get(), KEY_LEFTSHIFT + 8, XKB_KEY_DOWN);
    EXPECT_EQ(xkb_state_key_get_one_sym(state.get(), KEY_V + 8), XKB_KEY_V);
    EXPECT_EQ(xkb_state_key_get_one_sym(state.get(), KEY_INSERT + 8), XKB_KEY_Insert);
}

TEST(WaylandKeymap, KeysOutsideTheVocabularyHaveNoKey) {
    EXPECT_FALSE(evdevKeyOf(key_code::unmapped));
    EXPECT_FALSE(evdevKeyOf(0));  // A
}

TEST(WaylandKeymap, ChordsPressTheModifierKeysInTheVocabularysOrder) {
    using namespace modifier_flag;
    EXPECT_THAT(evdevModifiersFor(control | shift), ElementsAre(KEY_LEFTCTRL, KEY_LEFTSHIFT));
    EXPECT_THAT(evdevModifiersFor(shift), ElementsAre(KEY_LEFTSHIFT));
    EXPECT_THAT(evdevModifiersFor(function | option | rightOption | command),
                ElementsAre(KEY_RIGHTCTRL, KEY_RIGHTALT, KEY_LEFTMETA));
    EXPECT_THAT(evdevModifiersFor(0), ElementsAre());
}

}  // namespace
}  // namespace nupo::wayland_keys
