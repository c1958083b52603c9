// The real nupo2 in the private desktop session, looked at from outside: the panel icon in the
// tray host, the HUD on a trigger press, a second launch handing over, quitting from the menu.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/model/uuid.h"
#include "platform/linux/qt/support/desktop_probe.h"

namespace nupo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using desktop_probe::Process;
using desktop_probe::runCommand;
using desktop_probe::waitFor;
using desktop_probe::XWindow;

// Whether the part of a screenshot at (x, y, width, height) shows something other than one
// flat colour.
bool regionHasContent(const fs::path& file, int x, int y, int width, int height) {
    const std::string geometry = std::to_string(width) + "x" + std::to_string(height) + "+" +
                                 std::to_string(x) + "+" + std::to_string(y);
    const std::string out = runCommand("convert '" + file.string() + "' -crop " + geometry +
                                       " +repage -format '%[fx:standard_deviation]' info:")
                                .out;
    return !out.empty() && std::stod(out) > 0.02;
}

std::optional<XWindow> findWindow(const std::vector<XWindow>& windows, const std::string& name, int width = 0,
                                  int height = 0) {
    for (const XWindow& window : windows) {
        if (window.name == name && (width == 0 || window.width == width) &&
            (height == 0 || window.height == height)) {
            return window;
        }
    }
    return std::nullopt;
}

class Nupo2Program : public ::testing::Test {
protected:
    Nupo2Program()
        : root_(fs::temp_directory_path() / ("nupo2-x11-test-" + Uuid::random().toString())),
          environment_(desktop_probe::programEnvironment(root_, {"logs"})) {}

    // The window manager's complaint about its empty configuration would be in the
    // screenshots: it is closed with its own button.
    static void hideWindowManagerComplaint() {
        for (const XWindow& window : desktop_probe::windowTree()) {
            if (window.name != "Openbox Syntax Error" || !desktop_probe::isViewable(window.id)) continue;
            runCommand("xdotool mousemove " + std::to_string(window.x + window.width - 38) + " " +
                       std::to_string(window.y + window.height - 18) + " click 1 mousemove 0 400");
            waitFor([&] { return !desktop_probe::isViewable(window.id); }, 2s);
        }
    }
    // Processes still running with this test's temporary directory: what the program left.
    int processesOfThisTest() {
        const std::string marker = "TMPDIR=" + (root_ / "tmp").string();
        int count = 0;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            std::ifstream environ(entry.path() / "environ", std::ios::binary);
            if (!environ) continue;
            std::string variable;
            while (std::getline(environ, variable, '\0')) {
                if (variable == marker) {
                    ++count;
                    break;
                }
            }
        }
        return count;
    }
    ~Nupo2Program() override {
        program_.reset();
        fs::remove_all(root_);
    }

    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside scripts/desktop-session";
        // Accessibility on, as on a desktop where it was granted: otherwise the program opens
        // its permissions tab at launch.
        runCommand(
            "gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus --method "
            "org.freedesktop.DBus.Properties.Set org.a11y.Status IsEnabled '<true>'");
        hideWindowManagerComplaint();
        program_ = launch();
        ASSERT_TRUE(waitFor([&] { return trayIcon().has_value(); }, 10s)) << "no panel icon; nupo2 said:\n"
                                                                          << program_->standardError();
    }

    // Starts the program again with a speech server of the user's own configured (one that
    // never answers here): without a usable engine a press is refused before anything records.
    void restartWithOwnSpeechServer() {
        program_->signal(SIGTERM);
        ASSERT_EQ(program_->wait(10s), 0) << program_->standardError();
        const fs::path defaults = root_ / "config" / "nupo-2" / "defaults";
        fs::create_directories(defaults);
        std::ofstream(defaults / "dev.nupo2.app.engines")
            << R"({"speechEngine":"whisperServer","speechServerUrl":"http://127.0.0.1:9","whisperServerPath":"",)"
            << R"("speechModel":"","languageModelUrl":"","languageModel":"","allowRemoteEngines":false})";
        program_ = launch();
        ASSERT_TRUE(waitFor([&] { return trayIcon().has_value(); }, 10s)) << program_->standardError();
    }

    std::unique_ptr<Process> launch() {
        return std::make_unique<Process>(std::vector<std::string>{NUPO2_EXECUTABLE}, environment_,
                                         root_ / "logs");
    }

    // The icon as the tray host holds it.
    std::optional<XWindow> trayIcon() {
        for (const XWindow& window :
             desktop_probe::windowsInside(desktop_probe::windowTree(), "trayer", "panel")) {
            if (window.instance == "nupo2") return window;
        }
        return std::nullopt;
    }
    std::optional<XWindow> hud() {
        for (const XWindow& window : desktop_probe::windowTree()) {
            if (desktop_probe::isHud(window) && desktop_probe::isViewable(window.id)) return window;
        }
        return std::nullopt;
    }
    std::optional<XWindow> settingsWindow() {
        const auto window = findWindow(desktop_probe::windowTree(), "nupo 2 設定");
        if (!window || !desktop_probe::isViewable(window->id)) return std::nullopt;
        return window;
    }
    bool recordingsLeft() {
        const fs::path audio = root_ / "tmp" / "nupo-2-audio";
        return fs::exists(audio) && !fs::is_empty(audio);
    }
    bool triggerKeyWorks() {
        return program_->standardError().find("no desktop key monitor") == std::string::npos;
    }
    // Opens the panel menu with a click on the icon.
    bool openMenu() {
        const auto icon = trayIcon();
        if (!icon) return false;
        runCommand("xdotool mousemove " + std::to_string(icon->x + icon->width / 2) + " " +
                   std::to_string(icon->y + icon->height / 2) + " click 1");
        return waitFor([&] { return menuWindow().has_value(); }, 3s);
    }
    // The open menu: a viewable popup of ours that is neither the HUD nor the icon.
    std::optional<XWindow> menuWindow() {
        for (const XWindow& window : desktop_probe::windowTree()) {
            if (window.instance != "nupo2" || window.width < 100 || window.height < 100) continue;
            if (window.name == "nupo 2 設定" || (window.width == 380 && window.height == 66)) continue;
            if (desktop_probe::isViewable(window.id)) return window;
        }
        return std::nullopt;
    }

    fs::path screenshot(const std::string& name) {
        // With the test's own files: the README's are the tour's (tests/e2e).
        fs::create_directories(root_ / "screenshots");
        const fs::path file = root_ / "screenshots" / name;
        EXPECT_TRUE(desktop_probe::screenshot(file)) << file;
        return file;
    }

    fs::path root_;
    std::map<std::string, std::string> environment_;
    std::unique_ptr<Process> program_;
};

TEST_F(Nupo2Program, ItsIconSitsInThePanelAndItsMenuOpensOnAClick) {
    const XWindow icon = *trayIcon();
    EXPECT_GE(icon.width, 16);
    EXPECT_LE(icon.width, 32);
    ASSERT_TRUE(openMenu()) << "the menu did not open";
    const XWindow menu = *menuWindow();
    // Below the icon at the top right of the screen.
    EXPECT_GE(menu.y, icon.y + icon.height - 1);
    EXPECT_GT(menu.height, 200);  // fourteen rows
    hideWindowManagerComplaint();
    std::this_thread::sleep_for(150ms);
    const fs::path shot = screenshot("tray-menu.png");
    EXPECT_TRUE(regionHasContent(shot, menu.x, menu.y, menu.width, menu.height));
    runCommand("xdotool key Escape");
    EXPECT_TRUE(waitFor([&] { return !menuWindow().has_value(); }, 3s));
}

TEST_F(Nupo2Program, ASecondLaunchAsksTheFirstToOpenItsSettingsAndEnds) {
    auto second = launch();
    EXPECT_EQ(second->wait(10s), 0) << second->standardError();
    EXPECT_THAT(second->standardError(), ::testing::HasSubstr("already running"));
    EXPECT_TRUE(waitFor([&] { return settingsWindow().has_value(); })) << "no settings window";
    // In front with the keyboard focus, although the launch came from elsewhere.
    const std::string window = settingsWindow()->id;
    EXPECT_TRUE(waitFor(
        [&] {
            return std::stoul(desktop_probe::activeWindow(), nullptr, 16) == std::stoul(window, nullptr, 16);
        },
        3s))
        << desktop_probe::activeWindow() << " is active, not " << window;
    EXPECT_TRUE(program_->running());
    // Only one icon in the panel.
    const auto inside = desktop_probe::windowsInside(desktop_probe::windowTree(), "trayer", "panel");
    EXPECT_EQ(
        std::count_if(inside.begin(), inside.end(), [](const XWindow& w) { return w.instance == "nupo2"; }),
        1);
}

TEST_F(Nupo2Program, QuittingFromTheMenuEndsTheProgramAndLeavesNothingBehind) {
    ASSERT_TRUE(openMenu());
    // The last item is "nupo 2 を終了": Up from the top wraps to it.
    runCommand("xdotool key Up Return");
    EXPECT_EQ(program_->wait(10s), 0) << program_->standardError();
    EXPECT_TRUE(waitFor([&] { return !trayIcon().has_value(); }));
    EXPECT_FALSE(recordingsLeft());
    EXPECT_EQ(processesOfThisTest(), 0);
}

TEST_F(Nupo2Program, ATerminationSignalEndsItCleanlyEvenWhileRecording) {
    if (triggerKeyWorks()) {
        ASSERT_NO_FATAL_FAILURE(restartWithOwnSpeechServer());
        // The key monitor's reader starts with the program; nothing outside shows when it is.
        std::this_thread::sleep_for(1s);
        runCommand("xdotool keydown 134");
        EXPECT_TRUE(waitFor([&] { return hud().has_value(); }, 2s));
        EXPECT_TRUE(waitFor([&] { return recordingsLeft(); }, 2s)) << "no recording under way";
    }
    program_->signal(SIGTERM);
    EXPECT_EQ(program_->wait(10s), 0) << program_->standardError();
    runCommand("xdotool keyup 134");
    EXPECT_FALSE(recordingsLeft());
    EXPECT_EQ(processesOfThisTest(), 0);
}

TEST_F(Nupo2Program, ARecordingCutOffByKillIsPlayableAndKeptForARetryAtTheNextStart) {
    if (!triggerKeyWorks()) GTEST_SKIP() << "this build has no desktop key monitor yet";
    ASSERT_NO_FATAL_FAILURE(restartWithOwnSpeechServer());
    std::this_thread::sleep_for(1s);
    const fs::path speech = root_ / "speech.wav";
    runCommand("espeak-ng -v ja -w '" + speech.string() + "' 'きょうははれです。あしたもはれです。'");
    hideWindowManagerComplaint();
    Process feed({"/usr/bin/paplay", "--device=micfeed", speech.string()}, {}, root_ / "logs");
    runCommand("xdotool keydown 134");
    ASSERT_TRUE(waitFor([&] { return hud().has_value(); }, 2s)) << program_->standardError();
    ASSERT_TRUE(waitFor([&] { return recordingsLeft(); }, 2s)) << "no recording under way";
    std::this_thread::sleep_for(2500ms);
    ASSERT_TRUE(recordingsLeft()) << program_->standardError();
    program_->signal(SIGKILL);
    program_->wait(10s);
    runCommand("xdotool keyup 134");

    const fs::path audio = root_ / "tmp" / "nupo-2-audio";
    ASSERT_TRUE(recordingsLeft());
    const fs::path left = fs::directory_iterator(audio)->path();
    // What was written before the kill decodes: there is something to retry.
    EXPECT_EQ(runCommand("gst-launch-1.0 -q filesrc location='" + left.string() +
                         "' ! decodebin ! audioconvert ! fakesink 2>&1")
                  .status,
              0);

    program_ = launch();
    ASSERT_TRUE(waitFor([&] { return trayIcon().has_value(); }, 10s)) << program_->standardError();
    // Told at once, and the file is gone: the audio is held for the retry.
    EXPECT_TRUE(waitFor([&] { return hud().has_value(); }, 3s)) << "no word of the kept recording";
    EXPECT_FALSE(recordingsLeft());
}

// Named pipes where its settings, its engine record and its dictionary belong: none is waited
// on, the program comes up, still answers a second launch, and puts the documents aside.
TEST_F(Nupo2Program, NamedPipesInPlaceOfItsFilesAreRefusedAndItStartsAndAnswersAsUsual) {
    program_->signal(SIGTERM);
    ASSERT_EQ(program_->wait(10s), 0) << program_->standardError();
    const fs::path defaults = root_ / "config" / "nupo-2" / "defaults";
    const fs::path dictionary = root_ / "data" / "nupo-2" / "dictionary.txt";
    fs::create_directories(defaults);
    fs::create_directories(dictionary.parent_path());
    for (const fs::path& path :
         {defaults / "dev.nupo2.app.settings", defaults / "dev.nupo2.app.engines", dictionary}) {
        fs::remove(path);
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
    }

    program_ = launch();
    ASSERT_TRUE(waitFor([&] { return trayIcon().has_value(); }, 10s)) << "no panel icon; nupo2 said:\n"
                                                                      << program_->standardError();
    auto second = launch();
    EXPECT_EQ(second->wait(10s), 0) << second->standardError();
    EXPECT_TRUE(waitFor([&] { return settingsWindow().has_value(); })) << "no settings window";
    EXPECT_TRUE(program_->running());
    screenshot("named-pipes.png");

    int keptAside = 0;
    for (const auto& entry : fs::directory_iterator(defaults)) {
        if (entry.path().filename().string().find(".unreadable-") != std::string::npos && fs::is_fifo(entry))
            ++keptAside;
    }
    EXPECT_EQ(keptAside, 2);
    EXPECT_TRUE(fs::is_fifo(dictionary));
}

TEST_F(Nupo2Program, TheTriggerKeyShowsTheHudAtTheBottomCentreWithoutTakingTheFocus) {
    if (!triggerKeyWorks()) GTEST_SKIP() << "this build has no desktop key monitor yet";
    ASSERT_NO_FATAL_FAILURE(restartWithOwnSpeechServer());
    // A window of another program has the focus.
    Process other({"/usr/bin/zenity", "--entry", "--title=other program", "--text=typing here"}, {},
                  root_ / "logs");
    ASSERT_TRUE(
        waitFor([&] { return findWindow(desktop_probe::windowTree(), "other program").has_value(); }, 10s));
    ASSERT_TRUE(waitFor(
        [&] { return desktop_probe::activeWindow() != "0x0" && !desktop_probe::activeWindow().empty(); }));
    std::this_thread::sleep_for(200ms);
    const std::string focused = desktop_probe::activeWindow();

    // Speech into the virtual microphone while the trigger is held.
    const fs::path speech = root_ / "speech.wav";
    runCommand("espeak-ng -v ja -w '" + speech.string() + "' 'えーと、ぬぽのテストです。'");
    // A click now would cancel the recording.
    hideWindowManagerComplaint();
    Process feed({"/usr/bin/paplay", "--device=micfeed", speech.string()}, {}, root_ / "logs");
    runCommand("xdotool keydown 134");
    EXPECT_TRUE(waitFor([&] { return hud().has_value(); }, 2s)) << program_->standardError();
    std::this_thread::sleep_for(700ms);
    const auto panel = hud();
    ASSERT_TRUE(panel.has_value());
    EXPECT_EQ(panel->width, 380);
    EXPECT_EQ(panel->height, 66);
    EXPECT_EQ(panel->x, (1280 - 380) / 2);
    EXPECT_EQ(panel->y, 800 - 48 - 66);
    EXPECT_EQ(desktop_probe::activeWindow(), focused);
    // Clicks go through: the pointer on the HUD is over whatever is below it.
    const std::string under =
        runCommand("xdotool mousemove " + std::to_string(panel->x + 190) + " " +
                   std::to_string(panel->y + 33) + " sleep 0.1 getmouselocation --shell")
            .out;
    const auto at = under.find("WINDOW=");
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(std::stoul(under.substr(at + 7)), std::stoul(panel->id, nullptr, 16));
    runCommand("xdotool mousemove 0 400");
    const fs::path recording = screenshot("hud-recording.png");
    EXPECT_TRUE(regionHasContent(recording, panel->x, panel->y, panel->width, panel->height));
    runCommand("xdotool keyup 134");

    // The server does not answer: the dictation ends in an error that the HUD shows for a while.
    std::this_thread::sleep_for(900ms);
    const auto error = hud();
    ASSERT_TRUE(error.has_value());
    // Centred above the same bottom edge at whatever size the message needs.
    EXPECT_EQ(error->x, (1280 - error->width) / 2);
    EXPECT_EQ(error->y + error->height, panel->y + panel->height);
    const fs::path shown = screenshot("hud-error.png");
    EXPECT_TRUE(regionHasContent(shown, error->x, error->y, error->width, error->height));
    EXPECT_EQ(desktop_probe::activeWindow(), focused);
    EXPECT_TRUE(waitFor([&] { return !hud().has_value(); }, 6s)) << "the error did not go away";
    EXPECT_FALSE(recordingsLeft());
}

}  // namespace
}  // namespace nupo
