#include "platform/linux/desktop/atspi_roles.h"

#include <array>

namespace nupo {

namespace {

enum class TextKind {
    // Says nothing about text by its role.
    none,
    // A field the user types into: toolkits set EDITABLE whenever typing is possible, so its
    // absence means read-only. Multi-line ones are text areas.
    field,
    // The same, with a role of its own whatever the lines (password, spin button, combo box).
    input,
    // Content that becomes a text area when editable (rich text, web documents).
    document,
};

struct RoleRow {
    AtspiRole atspi;
    std::string_view role;
    std::string_view subrole = {};  // empty: none
    TextKind text = TextKind::none;
};

constexpr std::array roleTable = {
    // Text.
    RoleRow{ATSPI_ROLE_TEXT, "AXTextField", "", TextKind::field},
    RoleRow{ATSPI_ROLE_ENTRY, "AXTextField", "", TextKind::field},
    RoleRow{ATSPI_ROLE_EDITBAR, "AXTextField", "", TextKind::field},
    RoleRow{ATSPI_ROLE_PASSWORD_TEXT, "AXTextField", "AXSecureTextField", TextKind::input},
    RoleRow{ATSPI_ROLE_SPIN_BUTTON, "AXIncrementor", "", TextKind::input},
    RoleRow{ATSPI_ROLE_COMBO_BOX, "AXComboBox", "", TextKind::input},
    RoleRow{ATSPI_ROLE_DATE_EDITOR, "AXDateField", "", TextKind::input},
    RoleRow{ATSPI_ROLE_PARAGRAPH, "AXStaticText", "", TextKind::document},
    RoleRow{ATSPI_ROLE_DOCUMENT_TEXT, "AXGroup", "", TextKind::document},
    RoleRow{ATSPI_ROLE_DOCUMENT_FRAME, "AXGroup", "", TextKind::document},
    RoleRow{ATSPI_ROLE_DOCUMENT_EMAIL, "AXGroup", "", TextKind::document},
    RoleRow{ATSPI_ROLE_DOCUMENT_SPREADSHEET, "AXGroup", "", TextKind::document},
    RoleRow{ATSPI_ROLE_DOCUMENT_PRESENTATION, "AXGroup", "", TextKind::document},
    RoleRow{ATSPI_ROLE_DOCUMENT_WEB, "AXWebArea", "", TextKind::document},
    RoleRow{ATSPI_ROLE_SECTION, "AXGroup", "", TextKind::document},
    // A terminal takes keys but keeps no EDITABLE state; its role alone decides.
    RoleRow{ATSPI_ROLE_TERMINAL, "AXTextArea"},
    // Controls.
    RoleRow{ATSPI_ROLE_PUSH_BUTTON, "AXButton"},
    RoleRow{ATSPI_ROLE_PUSH_BUTTON_MENU, "AXMenuButton"},
    RoleRow{ATSPI_ROLE_TOGGLE_BUTTON, "AXCheckBox", "AXToggle"},
    RoleRow{ATSPI_ROLE_CHECK_BOX, "AXCheckBox"},
    RoleRow{ATSPI_ROLE_RADIO_BUTTON, "AXRadioButton"},
    RoleRow{ATSPI_ROLE_LINK, "AXLink"},
    RoleRow{ATSPI_ROLE_SLIDER, "AXSlider"},
    RoleRow{ATSPI_ROLE_DIAL, "AXSlider"},
    RoleRow{ATSPI_ROLE_SCROLL_BAR, "AXScrollBar"},
    RoleRow{ATSPI_ROLE_PROGRESS_BAR, "AXProgressIndicator"},
    RoleRow{ATSPI_ROLE_LEVEL_BAR, "AXLevelIndicator"},
    // Menus.
    RoleRow{ATSPI_ROLE_MENU_ITEM, "AXMenuItem"},
    RoleRow{ATSPI_ROLE_CHECK_MENU_ITEM, "AXMenuItem"},
    RoleRow{ATSPI_ROLE_RADIO_MENU_ITEM, "AXMenuItem"},
    RoleRow{ATSPI_ROLE_TEAROFF_MENU_ITEM, "AXMenuItem"},
    RoleRow{ATSPI_ROLE_MENU, "AXMenu"},
    RoleRow{ATSPI_ROLE_POPUP_MENU, "AXMenu"},
    RoleRow{ATSPI_ROLE_MENU_BAR, "AXMenuBar"},
    // Bars and tabs.
    RoleRow{ATSPI_ROLE_TOOL_BAR, "AXToolbar"},
    RoleRow{ATSPI_ROLE_PAGE_TAB_LIST, "AXTabGroup"},
    RoleRow{ATSPI_ROLE_PAGE_TAB, "AXRadioButton", "AXTabButton"},
    RoleRow{ATSPI_ROLE_STATUS_BAR, "AXGroup"},
    // Static content.
    RoleRow{ATSPI_ROLE_LABEL, "AXStaticText"},
    RoleRow{ATSPI_ROLE_STATIC, "AXStaticText"},
    RoleRow{ATSPI_ROLE_ACCELERATOR_LABEL, "AXStaticText"},
    RoleRow{ATSPI_ROLE_CAPTION, "AXStaticText"},
    RoleRow{ATSPI_ROLE_HEADING, "AXHeading"},
    RoleRow{ATSPI_ROLE_IMAGE, "AXImage"},
    RoleRow{ATSPI_ROLE_ICON, "AXImage"},
    RoleRow{ATSPI_ROLE_TOOL_TIP, "AXHelpTag"},
    // Lists, tables, trees.
    RoleRow{ATSPI_ROLE_LIST, "AXList"},
    RoleRow{ATSPI_ROLE_LIST_BOX, "AXList"},
    RoleRow{ATSPI_ROLE_LIST_ITEM, "AXCell"},
    RoleRow{ATSPI_ROLE_TABLE, "AXTable"},
    RoleRow{ATSPI_ROLE_TABLE_CELL, "AXCell"},
    RoleRow{ATSPI_ROLE_TABLE_ROW, "AXRow"},
    RoleRow{ATSPI_ROLE_TREE, "AXOutline"},
    RoleRow{ATSPI_ROLE_TREE_TABLE, "AXOutline"},
    RoleRow{ATSPI_ROLE_TREE_ITEM, "AXRow"},
    // Containers.
    RoleRow{ATSPI_ROLE_PANEL, "AXGroup"},
    RoleRow{ATSPI_ROLE_FILLER, "AXGroup"},
    RoleRow{ATSPI_ROLE_GROUPING, "AXGroup"},
    RoleRow{ATSPI_ROLE_FORM, "AXGroup"},
    RoleRow{ATSPI_ROLE_SCROLL_PANE, "AXScrollArea"},
    RoleRow{ATSPI_ROLE_SPLIT_PANE, "AXSplitGroup"},
    // Windows.
    RoleRow{ATSPI_ROLE_FRAME, "AXWindow", "AXStandardWindow"},
    RoleRow{ATSPI_ROLE_WINDOW, "AXWindow"},
    RoleRow{ATSPI_ROLE_DIALOG, "AXWindow", "AXDialog"},
    RoleRow{ATSPI_ROLE_ALERT, "AXWindow", "AXDialog"},
    RoleRow{ATSPI_ROLE_FILE_CHOOSER, "AXWindow", "AXDialog"},
    RoleRow{ATSPI_ROLE_COLOR_CHOOSER, "AXWindow", "AXDialog"},
    RoleRow{ATSPI_ROLE_FONT_CHOOSER, "AXWindow", "AXDialog"},
    RoleRow{ATSPI_ROLE_APPLICATION, "AXApplication"},
};

const RoleRow* findRow(AtspiRole role) noexcept {
    for (const RoleRow& row : roleTable) {
        if (row.atspi == role) return &row;
    }
    return nullptr;
}

}  // namespace

bool atspiStatesEditable(AtspiStateBits states) noexcept {
    return hasAtspiState(states, ATSPI_STATE_EDITABLE) && !hasAtspiState(states, ATSPI_STATE_READ_ONLY);
}

bool atspiStatesEnabled(AtspiStateBits states) noexcept {
    return hasAtspiState(states, ATSPI_STATE_ENABLED) || hasAtspiState(states, ATSPI_STATE_SENSITIVE);
}

AxRoleDescription describeAtspiElement(AtspiRole role, AtspiStateBits states) noexcept {
    const RoleRow* row = findRow(role);
    const bool editable = atspiStatesEditable(states);
    AxRoleDescription description{"AXUnknown", std::nullopt, std::nullopt};
    if (row) {
        description.role = row->role;
        if (!row->subrole.empty()) description.subrole = row->subrole;
    }
    // Whatever the role, an element that says it is editable is.
    if (editable) description.editable = true;

    const TextKind kind = row ? row->text : TextKind::none;
    switch (kind) {
        case TextKind::none: break;
        case TextKind::field:
            if (hasAtspiState(states, ATSPI_STATE_MULTI_LINE)) description.role = "AXTextArea";
            description.editable = editable;
            break;
        case TextKind::input: description.editable = editable; break;
        case TextKind::document:
            if (editable) description.role = "AXTextArea";
            break;
    }
    return description;
}

}  // namespace nupo
