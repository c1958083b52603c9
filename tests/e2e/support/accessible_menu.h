#pragma once
// The menus a program pops up, read from outside over AT-SPI as a screen reader reads them.
// Qt lists no popup among an application's children, but announces each one as it shows: the
// watcher listens for that, then reads the items of the menu that appeared with their names,
// whether they can be chosen, and where they are on screen (to click one for real).

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nupo::e2e {

struct AccessibleMenuItem {
    // As the item reads it: the label, then a tab and the shortcut when there is one.
    std::string name;
    std::string role;  // "menu item", "check menu item", "separator", …
    bool enabled = false;
    bool checked = false;
    // On screen, in root-window pixels.
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    // The name without its shortcut.
    std::string label() const { return name.substr(0, name.find('\t')); }
};

class PopupMenuWatcher {
public:
    // Starts listening; create it before the menu is opened.
    PopupMenuWatcher();
    PopupMenuWatcher(const PopupMenuWatcher&) = delete;
    PopupMenuWatcher& operator=(const PopupMenuWatcher&) = delete;
    ~PopupMenuWatcher();

    // The items of the next popup menu of process `pid` that shows, or nullopt when none
    // showed in time.
    std::optional<std::vector<AccessibleMenuItem>> waitForMenu(int pid, std::chrono::milliseconds limit);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace nupo::e2e
