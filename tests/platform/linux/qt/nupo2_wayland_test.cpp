// The real nupo2 in the Wayland test session, looked at from outside: its StatusNotifierItem in
// waybar, the bar's menu of its rows working, the settings window as a toplevel of its own, and
// a second launch raising it through the compositor's activation.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/model/uuid.h"
#include "platform/linux/qt/support/desktop_probe.h"
#include "platform/linux/qt/wayland/panel_probe.h"
#include "platform/linux/qt/wayland/virtual_pointer.h"

namespace nupo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using desktop_probe::Process;
using desktop_probe::runCommand;
using desktop_probe::waitFor;
using panel_probe::Box;
using panel_probe::OpenMenu;

constexpr const char* appId = "dev.nupo.nupo2";
constexpr const char* settingsTitle = "nupo 2 設定";

class Nupo2OnWayland : public ::testing::Test {
protected:
    Nupo2OnWayland()
        : root_(fs::temp_directory_path() / ("nupo2-wayland-test-" + Uuid::random().toString())),
          environment_(desktop_probe::programEnvironment(root_, {"logs", "shots"})) {
        environment_["QT_QPA_PLATFORM"] = "wayland";
    }
    ~Nupo2OnWayland() override {
        programs_.clear();
        runCommand("swaymsg focus_on_window_activation urgent >/dev/null");
        fs::remove_all(root_);
    }

    void SetUp() override {
        ASSERT_NE(std::getenv("NUPO_WAYLAND_SESSION"), nullptr) << "run inside scripts/wayland-session";
        // Accessibility on, as on a desktop where it was granted: otherwise the program opens
        // its permissions tab at launch.
        runCommand(
            "gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus --method "
            "org.freedesktop.DBus.Properties.Set org.a11y.Status IsEnabled '<true>'");
        program_ = launch();
        ASSERT_TRUE(waitFor([&] { return item().has_value(); }, 10s))
            << "no StatusNotifierItem; nupo2 said:\n"
            << program_->standardError();
    }

    Process* launch(std::map<std::string, std::string> extra = {}) {
        std::map<std::string, std::string> environment = environment_;
        for (auto& [name, value] : extra) environment[name] = value;
        programs_.push_back(std::make_unique<Process>(std::vector<std::string>{NUPO2_EXECUTABLE}, environment,
                                                      root_ / "logs"));
        return programs_.back().get();
    }
    // Starts a later launch and waits for it to hand over and end.
    void handOver(std::map<std::string, std::string> extra = {}) {
        Process* later = launch(std::move(extra));
        EXPECT_EQ(later->wait(10s), 0) << later->standardError();
        EXPECT_THAT(later->standardError(), ::testing::HasSubstr("already running"));
    }

    std::optional<std::string> item() {
        const auto items = panel_probe::itemsOfProcess(program_->pid());
        if (items.empty()) return std::nullopt;
        return items.front();
    }
    fs::path screenshot(const std::string& name) {
        const fs::path file = root_ / "shots" / name;
        EXPECT_TRUE(panel_probe::screenshot(file));
        return file;
    }
    std::optional<panel_probe::SwayWindow> settingsWindow() {
        auto window = panel_probe::swayWindow(appId);
        if (window && window->name != settingsTitle) return std::nullopt;
        return window;
    }
    bool settingsFocused() {
        const auto window = settingsWindow();
        return window && window->focused;
    }

    void clickAt(int x, int y, unsigned button) {
        pointer_.moveTo(x, y);
        // A moment to hover, as a hand would.
        std::this_thread::sleep_for(300ms);
        pointer_.click(button);
    }
    // Opens the bar's menu with a right click on the icon and clicks the row whose label
    // starts with `label`. The open menu's screenshot is kept as `keepAs` in the folder
    // NUPO_SCREENSHOTS names, if it names one (the README's come from here).
    void chooseFromBarMenu(const std::string& label, const char* keepAs = nullptr) {
        std::optional<Box> icon;
        ASSERT_TRUE(waitFor([&] {
            return (icon = panel_probe::barContent(screenshot("bar.png"))).has_value();
        })) << "no icon in the bar";
        clickAt(icon->x + icon->width / 2, icon->y + icon->height / 2, BTN_RIGHT);
        std::vector<std::string> rows;
        std::optional<OpenMenu> menu;
        ASSERT_TRUE(waitFor([&] {
            rows = panel_probe::menuRows(*item());
            menu = panel_probe::openMenuIn(screenshot("menu.png"));
            return menu && !rows.empty() && menu->rows.size() == rows.size();
        })) << "the bar's menu did not show the program's "
            << rows.size() << " rows";
        const char* folder = std::getenv("NUPO_SCREENSHOTS");
        if (keepAs && folder && *folder) {
            fs::copy_file(root_ / "shots" / "menu.png", fs::path(folder) / keepAs,
                          fs::copy_options::overwrite_existing);
        }
        const auto row = std::find_if(rows.begin(), rows.end(),
                                      [&](const std::string& text) { return text.starts_with(label); });
        ASSERT_NE(row, rows.end()) << label;
        clickAt(menu->box.x + 60, menu->rows.at(static_cast<std::size_t>(row - rows.begin())), BTN_LEFT);
    }

    fs::path root_;
    std::map<std::string, std::string> environment_;
    std::vector<std::unique_ptr<Process>> programs_;
    Process* program_ = nullptr;
    wayland_test::VirtualPointer pointer_{1280, 800};
};

TEST_F(Nupo2OnWayland, TheBarsMenuOpensTheSettingsAsAToplevelAndQuits) {
    ASSERT_NO_FATAL_FAILURE(chooseFromBarMenu("設定を開く...", "wayland-tray-menu.png"));
    ASSERT_TRUE(waitFor([&] { return settingsFocused(); }, 5s)) << "no focused settings window";
    screenshot("settings.png");
    // Closed as its title bar would close it: the program stays in the panel.
    runCommand(std::string("swaymsg '[app_id=\"") + appId + "\"] kill' >/dev/null");
    ASSERT_TRUE(waitFor([&] { return !settingsWindow().has_value(); }));
    EXPECT_TRUE(program_->running());
    ASSERT_NO_FATAL_FAILURE(chooseFromBarMenu("nupo 2 を終了"));
    EXPECT_EQ(program_->wait(10s), 0) << program_->standardError();
    EXPECT_TRUE(waitFor([&] { return panel_probe::itemsOfProcess(program_->pid()).empty(); }));
    EXPECT_FALSE(panel_probe::swayWindow(appId).has_value());
}

TEST_F(Nupo2OnWayland, ASecondLaunchRaisesTheSettingsWindowThroughTheCompositor) {
    handOver();
    ASSERT_TRUE(waitFor([&] { return settingsFocused(); }, 5s)) << "no focused settings window";
    programs_.push_back(
        std::make_unique<Process>(std::vector<std::string>{"/usr/bin/foot"}, environment_, root_ / "logs"));
    ASSERT_TRUE(waitFor([&] {
        const auto foot = panel_probe::swayWindow("foot");
        return foot && foot->focused;
    })) << "the terminal did not take the focus";

    // What sway does with an activation is its setting: the user's choice between a focus and
    // an urgent mark. A token that is not the compositor's does neither.
    struct Case {
        std::string setting;
        std::map<std::string, std::string> launcher;
        bool focused;
        bool urgent;
    };
    const std::vector<Case> cases = {
        {"urgent", {}, false, true},
        {"focus", {}, true, false},
        {"focus", {{"XDG_ACTIVATION_TOKEN", "not-from-the-compositor"}}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting + (c.launcher.empty() ? "" : " with a stranger's token"));
        runCommand("swaymsg focus_on_window_activation " + c.setting + " >/dev/null");
        runCommand("swaymsg '[app_id=\"foot\"] focus' >/dev/null");
        ASSERT_TRUE(waitFor([&] { return settingsWindow() && !settingsWindow()->focused; }));
        handOver(c.launcher);
        if (c.focused) {
            EXPECT_TRUE(waitFor([&] { return settingsFocused(); }, 3s)) << "not raised";
        } else {
            std::this_thread::sleep_for(500ms);
            EXPECT_FALSE(settingsFocused());
        }
        EXPECT_EQ(settingsWindow() && settingsWindow()->urgent, c.urgent);
    }
    EXPECT_TRUE(program_->running());
}

}  // namespace
}  // namespace nupo
