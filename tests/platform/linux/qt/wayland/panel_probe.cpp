#include "platform/linux/qt/wayland/panel_probe.h"

#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "platform/linux/qt/support/desktop_probe.h"

namespace nupo::panel_probe {

namespace fs = std::filesystem;
using desktop_probe::runCommand;

bool screenshot(const fs::path& file) { return runCommand("grim '" + file.string() + "'").status == 0; }

std::optional<Box> barContent(const fs::path& shot) {
    std::istringstream out(runCommand("convert '" + shot.string() + "' -crop 1280x" +
                                      std::to_string(barHeight) +
                                      "+0+0 +repage -fuzz 8% -trim -format '%w %h %X %Y' info:")
                               .out);
    Box box;
    if (!(out >> box.width >> box.height >> box.x >> box.y)) return std::nullopt;
    // A strip with nothing in it trims down to a single pixel.
    if (box.width <= 1 && box.height <= 1) return std::nullopt;
    return box;
}

std::optional<OpenMenu> openMenuIn(const fs::path& shot) {
    std::istringstream bounds(runCommand("convert '" + shot.string() +
                                         "' -crop 1240x800+0+0 +repage -fuzz 2% -fill black +opaque white "
                                         "-trim -format '%w %h %X %Y' info:")
                                  .out);
    OpenMenu menu;
    if (!(bounds >> menu.box.width >> menu.box.height >> menu.box.x >> menu.box.y)) return std::nullopt;
    if (menu.box.width < 100 || menu.box.height < 50) return std::nullopt;
    // One grey level per pixel row of a band over the start of the labels.
    std::istringstream levels(runCommand("convert '" + shot.string() + "' -crop 100x" +
                                         std::to_string(menu.box.height) + "+" +
                                         std::to_string(menu.box.x + 24) + "+" + std::to_string(menu.box.y) +
                                         " +repage -colorspace gray -scale '1x" +
                                         std::to_string(menu.box.height) + "!' -depth 8 -compress none pgm:-")
                                  .out);
    std::string magic;
    int width = 0;
    int height = 0;
    int maximum = 0;
    if (!(levels >> magic >> width >> height >> maximum) || maximum == 0) return std::nullopt;
    int runStart = -1;
    for (int y = 0; y <= height; ++y) {
        int level = maximum;
        if (y < height) levels >> level;
        const bool ink = level < maximum * 98 / 100;
        if (ink && runStart < 0) runStart = y;
        if (!ink && runStart >= 0) {
            if (y - runStart >= 4) menu.rows.push_back(menu.box.y + (runStart + y) / 2);
            runStart = -1;
        }
    }
    return menu;
}

std::vector<std::string> itemsOfProcess(pid_t pid) {
    const std::string listed =
        runCommand(
            "gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher "
            "--method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher "
            "RegisteredStatusNotifierItems 2>/dev/null")
            .out;
    std::vector<std::string> ours;
    const std::regex item("'([^'/]+)/[^']*'");
    for (auto it = std::sregex_iterator(listed.begin(), listed.end(), item); it != std::sregex_iterator();
         ++it) {
        const std::string name = (*it)[1];
        const std::string owner =
            runCommand(
                "gdbus call --session --dest org.freedesktop.DBus --object-path "
                "/org/freedesktop/DBus --method org.freedesktop.DBus.GetConnectionUnixProcessID '" +
                name + "' 2>/dev/null")
                .out;
        if (owner.find("(uint32 " + std::to_string(pid) + ",)") != std::string::npos) ours.push_back(name);
    }
    return ours;
}

std::vector<std::string> menuRows(const std::string& itemBusName) {
    const std::string layout =
        runCommand("gdbus call --session --dest '" + itemBusName +
                   "' --object-path /MenuBar --method com.canonical.dbusmenu.GetLayout -- 0 "
                   "1 '[]' 2>/dev/null")
            .out;
    // Each child: (id, {properties}, [...]); the root is id 0.
    std::vector<std::string> rows;
    const std::regex child(R"(\((\d+), \{([^}]*)\})");
    const std::regex label(R"('label': <'([^']*)'>)");
    for (auto it = std::sregex_iterator(layout.begin(), layout.end(), child); it != std::sregex_iterator();
         ++it) {
        if ((*it)[1] == "0") continue;
        const std::string properties = (*it)[2];
        if (properties.find("'separator'") != std::string::npos) continue;
        if (properties.find("'visible': <false>") != std::string::npos) continue;
        std::smatch text;
        rows.push_back(std::regex_search(properties, text, label) ? text[1].str() : std::string());
    }
    return rows;
}

namespace {

void collect(const nlohmann::json& node, std::vector<SwayWindow>& windows) {
    if (node.contains("app_id") && node["app_id"].is_string()) {
        SwayWindow window;
        window.appId = node["app_id"].get<std::string>();
        if (node.contains("name") && node["name"].is_string()) window.name = node["name"].get<std::string>();
        window.focused = node.value("focused", false);
        window.urgent = node.value("urgent", false);
        windows.push_back(window);
    }
    for (const char* children : {"nodes", "floating_nodes"}) {
        if (!node.contains(children)) continue;
        for (const nlohmann::json& child : node[children]) collect(child, windows);
    }
}

}  // namespace

std::vector<SwayWindow> swayWindows() {
    const nlohmann::json tree = nlohmann::json::parse(runCommand("swaymsg -t get_tree").out, nullptr, false);
    std::vector<SwayWindow> windows;
    if (!tree.is_discarded()) collect(tree, windows);
    return windows;
}

std::optional<SwayWindow> swayWindow(const std::string& appId) {
    for (const SwayWindow& window : swayWindows()) {
        if (window.appId == appId) return window;
    }
    return std::nullopt;
}

}  // namespace nupo::panel_probe
