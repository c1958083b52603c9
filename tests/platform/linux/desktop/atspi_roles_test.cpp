#include "platform/linux/desktop/atspi_roles.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace nupo {
namespace {

AtspiStateBits states(std::initializer_list<AtspiStateType> list) {
    AtspiStateBits bits = 0;
    for (AtspiStateType state : list) bits |= atspiStateBit(state);
    return bits;
}

const AtspiStateBits editableField = states({ATSPI_STATE_EDITABLE, ATSPI_STATE_ENABLED, ATSPI_STATE_SENSITIVE,
                                             ATSPI_STATE_FOCUSED, ATSPI_STATE_SINGLE_LINE});
const AtspiStateBits readOnlyField =
    states({ATSPI_STATE_ENABLED, ATSPI_STATE_FOCUSED, ATSPI_STATE_SINGLE_LINE});

struct RoleCase {
    const char* name;
    AtspiRole role;
    AtspiStateBits states;
    AxRoleDescription expected;
};

class AtspiRoleTableTest : public ::testing::TestWithParam<RoleCase> {};

TEST_P(AtspiRoleTableTest, TranslatesRoleAndStates) {
    const RoleCase& c = GetParam();
    EXPECT_EQ(describeAtspiElement(c.role, c.states), c.expected);
}

const RoleCase roleCases[] = {
    // Text fields: EDITABLE decides, and its absence means read-only.
    {"text", ATSPI_ROLE_TEXT, editableField, {"AXTextField", std::nullopt, true}},
    {"readOnlyText", ATSPI_ROLE_TEXT, readOnlyField, {"AXTextField", std::nullopt, false}},
    {"multiLineText",
     ATSPI_ROLE_TEXT,
     editableField | states({ATSPI_STATE_MULTI_LINE}),
     {"AXTextArea", std::nullopt, true}},
    {"entry", ATSPI_ROLE_ENTRY, editableField, {"AXTextField", std::nullopt, true}},
    {"editableButReadOnly",
     ATSPI_ROLE_ENTRY,
     editableField | states({ATSPI_STATE_READ_ONLY}),
     {"AXTextField", std::nullopt, false}},
    {"password", ATSPI_ROLE_PASSWORD_TEXT, editableField, {"AXTextField", "AXSecureTextField", true}},
    {"multiLinePassword",
     ATSPI_ROLE_PASSWORD_TEXT,
     editableField | states({ATSPI_STATE_MULTI_LINE}),
     {"AXTextField", "AXSecureTextField", true}},
    {"comboBox", ATSPI_ROLE_COMBO_BOX, readOnlyField, {"AXComboBox", std::nullopt, false}},
    {"editableComboBox", ATSPI_ROLE_COMBO_BOX, editableField, {"AXComboBox", std::nullopt, true}},
    {"spinButton", ATSPI_ROLE_SPIN_BUTTON, editableField, {"AXIncrementor", std::nullopt, true}},
    // Rich text and documents become text areas only when editable.
    {"editableParagraph", ATSPI_ROLE_PARAGRAPH, editableField, {"AXTextArea", std::nullopt, true}},
    {"paragraph", ATSPI_ROLE_PARAGRAPH, readOnlyField, {"AXStaticText", std::nullopt, std::nullopt}},
    {"editableDocument", ATSPI_ROLE_DOCUMENT_TEXT, editableField, {"AXTextArea", std::nullopt, true}},
    {"webDocument", ATSPI_ROLE_DOCUMENT_WEB, readOnlyField, {"AXWebArea", std::nullopt, std::nullopt}},
    {"editableWebDocument", ATSPI_ROLE_DOCUMENT_WEB, editableField, {"AXTextArea", std::nullopt, true}},
    // Roles that say nothing about text leave editability open unless EDITABLE is set.
    {"terminal", ATSPI_ROLE_TERMINAL, readOnlyField, {"AXTextArea", std::nullopt, std::nullopt}},
    {"editablePanel", ATSPI_ROLE_PANEL, editableField, {"AXGroup", std::nullopt, true}},
    {"unknownRole", ATSPI_ROLE_CANVAS, readOnlyField, {"AXUnknown", std::nullopt, std::nullopt}},
    // Controls.
    {"pushButton", ATSPI_ROLE_PUSH_BUTTON, readOnlyField, {"AXButton", std::nullopt, std::nullopt}},
    {"toggleButton", ATSPI_ROLE_TOGGLE_BUTTON, readOnlyField, {"AXCheckBox", "AXToggle", std::nullopt}},
    {"checkBox", ATSPI_ROLE_CHECK_BOX, readOnlyField, {"AXCheckBox", std::nullopt, std::nullopt}},
    {"radioButton", ATSPI_ROLE_RADIO_BUTTON, readOnlyField, {"AXRadioButton", std::nullopt, std::nullopt}},
    {"menuItem", ATSPI_ROLE_MENU_ITEM, readOnlyField, {"AXMenuItem", std::nullopt, std::nullopt}},
    {"checkMenuItem", ATSPI_ROLE_CHECK_MENU_ITEM, readOnlyField, {"AXMenuItem", std::nullopt, std::nullopt}},
    {"label", ATSPI_ROLE_LABEL, readOnlyField, {"AXStaticText", std::nullopt, std::nullopt}},
    {"static", ATSPI_ROLE_STATIC, readOnlyField, {"AXStaticText", std::nullopt, std::nullopt}},
    {"image", ATSPI_ROLE_IMAGE, readOnlyField, {"AXImage", std::nullopt, std::nullopt}},
    {"frame", ATSPI_ROLE_FRAME, readOnlyField, {"AXWindow", "AXStandardWindow", std::nullopt}},
    {"window", ATSPI_ROLE_WINDOW, readOnlyField, {"AXWindow", std::nullopt, std::nullopt}},
    {"dialog", ATSPI_ROLE_DIALOG, readOnlyField, {"AXWindow", "AXDialog", std::nullopt}},
    {"scrollBar", ATSPI_ROLE_SCROLL_BAR, readOnlyField, {"AXScrollBar", std::nullopt, std::nullopt}},
    {"toolBar", ATSPI_ROLE_TOOL_BAR, readOnlyField, {"AXToolbar", std::nullopt, std::nullopt}},
    {"pageTabList", ATSPI_ROLE_PAGE_TAB_LIST, readOnlyField, {"AXTabGroup", std::nullopt, std::nullopt}},
    {"link", ATSPI_ROLE_LINK, readOnlyField, {"AXLink", std::nullopt, std::nullopt}},
    {"slider", ATSPI_ROLE_SLIDER, readOnlyField, {"AXSlider", std::nullopt, std::nullopt}},
    {"application", ATSPI_ROLE_APPLICATION, 0, {"AXApplication", std::nullopt, std::nullopt}},
};

INSTANTIATE_TEST_SUITE_P(Roles, AtspiRoleTableTest, ::testing::ValuesIn(roleCases),
                         [](const ::testing::TestParamInfo<RoleCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(AtspiStatesTest, EnabledIsEitherEnabledOrSensitive) {
    EXPECT_TRUE(atspiStatesEnabled(states({ATSPI_STATE_ENABLED})));
    EXPECT_TRUE(atspiStatesEnabled(states({ATSPI_STATE_SENSITIVE})));
    EXPECT_FALSE(atspiStatesEnabled(states({ATSPI_STATE_FOCUSED, ATSPI_STATE_EDITABLE})));
}

TEST(AtspiStatesTest, HighStatesAreReadFromTheUpperWord) {
    // READ_ONLY sits above bit 32 of the state set.
    static_assert(ATSPI_STATE_READ_ONLY > 32);
    EXPECT_FALSE(atspiStatesEditable(states({ATSPI_STATE_EDITABLE, ATSPI_STATE_READ_ONLY})));
    EXPECT_TRUE(atspiStatesEditable(states({ATSPI_STATE_EDITABLE})));
}

}  // namespace
}  // namespace nupo
