#pragma once
// Looking at the Wayland test session from outside: screenshots with grim, the waybar at the
// top of the output (scripts/wayland-session) and the menus it opens, sway's windows from its
// tree, the StatusNotifierItems its watcher lists.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace nupo::panel_probe {

constexpr int barHeight = 28;

struct Box {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

bool screenshot(const std::filesystem::path& file);
// The bounds of whatever differs from the bar's flat colour in the strip at the top.
std::optional<Box> barContent(const std::filesystem::path& shot);

// The bar's open menu: its white box (left of the tray's column) and the middle of each of
// its text rows, top to bottom; separators are single lines and are no rows.
struct OpenMenu {
    Box box;
    std::vector<int> rows;
};
std::optional<OpenMenu> openMenuIn(const std::filesystem::path& shot);

// The bus names of the items the StatusNotifierWatcher lists whose connection belongs to `pid`.
std::vector<std::string> itemsOfProcess(pid_t pid);
// The rows of an item's dbusmenu, top to bottom, separators left out: their labels.
std::vector<std::string> menuRows(const std::string& itemBusName);

struct SwayWindow {
    std::string name;
    std::string appId;
    bool focused = false;
    bool urgent = false;
};
std::vector<SwayWindow> swayWindows();
std::optional<SwayWindow> swayWindow(const std::string& appId);

}  // namespace nupo::panel_probe
