#pragma once
// Menus as plain values: the status item's menu and the application's main menu are lists of
// items that the logic builds afresh and the backend draws. An item that the user chooses
// comes back to the logic as the value it was handed out as.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nupo {

// What choosing an item does. The first group is the application's own; the second group
// are the standard actions of whatever window or text field has the keyboard focus, which the
// backend performs itself.
enum class MenuAction : std::uint8_t {
    none,
    retryFailedAudio,
    clearHistoryAndFailedAudio,
    togglePolish,
    copyHistoryItem,
    openSettings,
    openPermissions,
    openDictionary,
    quit,

    closeWindow,
    undo,
    redo,
    cut,
    copy,
    paste,
    selectAll,
};

// Whether an action is one the backend performs on the focused window or field.
constexpr bool isStandardAction(MenuAction action) noexcept { return action >= MenuAction::closeWindow; }

enum class MenuItemState : std::uint8_t { off, on };

// Modifier bits of key equivalents, in the key vocabulary of desktop_events.h. Command is the
// primary shortcut modifier; a backend maps it to its own (Ctrl on Linux).
namespace menu_modifier {
inline constexpr std::uint64_t shift = 0x20000;
inline constexpr std::uint64_t command = 0x100000;
}  // namespace menu_modifier

struct MenuItem {
    bool isSeparator = false;
    std::string title;
    MenuAction action = MenuAction::none;
    // A disabled item cannot be chosen.
    bool isEnabled = true;
    MenuItemState state = MenuItemState::off;
    int tag = 0;
    // One character; empty for none. Upper case means the shortcut includes Shift.
    std::string keyEquivalent;
    std::uint64_t keyEquivalentModifierMask = menu_modifier::command;
    // Present when the item opens a submenu of that title holding `submenu`.
    std::optional<std::string> submenuTitle;
    std::vector<MenuItem> submenu;

    bool operator==(const MenuItem&) const = default;

    static MenuItem separator() {
        MenuItem item;
        item.isSeparator = true;
        item.isEnabled = false;
        return item;
    }
    // A line of information: no action, cannot be chosen.
    static MenuItem label(std::string title) {
        MenuItem item;
        item.title = std::move(title);
        item.isEnabled = false;
        return item;
    }
    static MenuItem command(std::string title, MenuAction action, std::string keyEquivalent = {}) {
        MenuItem item;
        item.title = std::move(title);
        item.action = action;
        item.keyEquivalent = std::move(keyEquivalent);
        return item;
    }
    static MenuItem withSubmenu(std::string title, std::string submenuTitle, std::vector<MenuItem> items) {
        MenuItem item;
        item.title = std::move(title);
        item.submenuTitle = std::move(submenuTitle);
        item.submenu = std::move(items);
        return item;
    }

    // Whether choosing it does something.
    bool isChoosable() const noexcept { return !isSeparator && isEnabled && action != MenuAction::none; }
};

}  // namespace nupo
