// nupo2 as a person uses it, in the private desktop session: the real program with private
// folders, its speech engine pointed at a whisper-server stand-in on 127.0.0.1, a Qt field of
// another program holding the focus and a clipboard of several types; the trigger held with
// XTest while espeak-ng speaks into the virtual microphone, released; then the field, the
// clipboard, the HUD and the tray menu as they are seen from outside.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/model/engine_settings.h"
#include "core/model/file_key_value_store.h"
#include "e2e/support/accessible_menu.h"
#include "e2e/support/user_home.h"
#include "e2e/support/whisper_stand_in.h"
#include "platform/linux/qt/support/desktop_probe.h"

namespace nupo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using desktop_probe::Process;
using desktop_probe::runCommand;
using desktop_probe::waitFor;
using desktop_probe::XWindow;
using e2e::AccessibleMenuItem;
using e2e::dictatedText;
using e2e::readFile;
using e2e::spokenTranscript;
using e2e::WhisperStandIn;
using e2e::writeFile;
using ::testing::HasSubstr;

constexpr const char* superR = "134";
constexpr const char* retryItem = "↻ 前回の失敗した音声を再処理";
constexpr const char* quitItem = "nupo 2 を終了";

// The shipped screenshots (docs/screenshots) are made by the tour below: NUPO_SCREENSHOTS names
// the folder, as in NUPO_SCREENSHOTS=$PWD/docs/screenshots scripts/desktop-session ctest
// --preset default-x11 -R TheScreenshotsShowAUsersDesktop
fs::path shippedScreenshotFolder(const fs::path& fallback) {
    const char* folder = std::getenv("NUPO_SCREENSHOTS");
    if (!folder || !*folder) return fallback;
    fs::create_directories(folder);
    return folder;
}

bool regionHasContent(const fs::path& file, int x, int y, int width, int height) {
    const std::string geometry = std::to_string(width) + "x" + std::to_string(height) + "+" +
                                 std::to_string(x) + "+" + std::to_string(y);
    const std::string out = runCommand("convert '" + file.string() + "' -crop " + geometry +
                                       " +repage -format '%[fx:standard_deviation]' info:")
                                .out;
    return !out.empty() && std::stod(out) > 0.02;
}

// The clipboard's bytes of one type, read by another client.
std::string clipboardBytes(const std::string& type) {
    return runCommand("timeout 5 xclip -selection clipboard -t '" + type + "' -o").out;
}

bool hasItem(const std::vector<AccessibleMenuItem>& items, const std::string& part) {
    return std::any_of(items.begin(), items.end(), [&](const AccessibleMenuItem& item) {
        return item.name.find(part) != std::string::npos;
    });
}

std::string namesOf(const std::vector<AccessibleMenuItem>& items) {
    std::string names;
    for (const AccessibleMenuItem& item : items) names += "[" + item.name + "] ";
    return names;
}

class DictationAsAPerson : public ::testing::Test {
protected:
    ~DictationAsAPerson() override {
        // The program first: it may still be reading the clipboard or the field.
        program_.reset();
        field_.reset();
    }

    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside scripts/desktop-session";
        // Accessibility granted inside: otherwise the program opens its permissions tab at launch.
        speech_ = home_.prepareDictation();
        ASSERT_FALSE(speech_.empty()) << "espeak-ng made no speech";
    }

    void useSpeechServer(const std::string& url) { home_.useSpeechServer(url); }
    // The folders a desktop gives a user: everything under the home folder.
    void liveInTheHomeFolder(const std::string& dictionary) {
        const fs::path home = root_ / "home";
        environment_["XDG_CONFIG_HOME"] = (home / ".config").string();
        environment_["XDG_DATA_HOME"] = (home / ".local" / "share").string();
        writeFile(home / ".local" / "share" / "nupo-2" / "dictionary.txt", dictionary);
    }

    void launchProgram() {
        program_ = launch();
        ASSERT_TRUE(waitFor([&] { return trayIcon().has_value(); }, 10s)) << "no panel icon; nupo2 said:\n"
                                                                          << program_->standardError();
        // The key monitor's reader starts with the program; nothing outside shows when.
        std::this_thread::sleep_for(1s);
    }
    std::unique_ptr<Process> launch() {
        return std::make_unique<Process>(std::vector<std::string>{NUPO2_EXECUTABLE}, environment_,
                                         root_ / "logs");
    }

    // The field of another program, focused, with the user's clipboard of several types put
    // there by that program.
    void openFieldWithClipboard() {
        userClipboard_ = {
            {"text/plain", "ユーザーがコピーした文"},
            {"text/html", "<p>ユーザーが<b>コピー</b>した文</p>"},
            {"application/x-nupo-e2e", std::string("\x00\x01\xfe\xff binary\r\n", 13)},
        };
        ASSERT_EQ(runCommand("convert -size 48x32 gradient:red-blue png:'" +
                             (root_ / "files" / "image.png").string() + "'")
                      .status,
                  0);
        userClipboard_["image/png"] = readFile(root_ / "files" / "image.png");
        std::vector<std::string> argv{NUPO_E2E_FIELD_WINDOW};
        int serial = 0;
        for (const auto& [type, bytes] : userClipboard_) {
            const fs::path file = root_ / "files" / ("clip-" + std::to_string(serial++));
            writeFile(file, bytes);
            argv.push_back("--clipboard");
            argv.push_back(type + "=" + file.string());
        }
        field_ = std::make_unique<Process>(argv, std::map<std::string, std::string>{}, root_ / "logs");
        ASSERT_TRUE(waitFor([&] { return fieldSaid("ready"); }, 10s)) << field_->standardError();
        ASSERT_TRUE(fieldSaid("clipboard"));
        ASSERT_TRUE(
            waitFor([&] { return clipboardBytes("text/plain") == userClipboard_["text/plain"]; }, 3s));
    }
    bool fieldSaid(const std::string& line) {
        const std::string said = "\n" + field_->standardError();
        return said.find("\n" + line + "\n") != std::string::npos;
    }
    // The field's whole text as it last reported it.
    std::string fieldText() {
        const std::string said = field_->standardError();
        const auto at = said.rfind("text: ");
        if (at == std::string::npos) return {};
        return said.substr(at + 6, said.find('\n', at) - at - 6);
    }
    bool userClipboardIsBack() {
        for (const auto& [type, bytes] : userClipboard_) {
            if (clipboardBytes(type) != bytes) return false;
        }
        return true;
    }

    // Holds the trigger while the speech plays into the microphone; `whileHeld` runs once the
    // HUD is up.
    void speakWithTriggerHeld(const std::function<void()>& whileHeld = {}) {
        Process feed({"/usr/bin/paplay", "--device=micfeed", speech_.string()}, {}, root_ / "logs");
        runCommand(std::string("xdotool keydown ") + superR);
        EXPECT_TRUE(waitFor([&] { return hud().has_value(); }, 3s)) << program_->standardError();
        if (whileHeld) whileHeld();
        EXPECT_TRUE(feed.wait(15s).has_value()) << "the speech did not finish playing";
        // The microphone's last buffer reaches the recorder a moment after the player ends.
        std::this_thread::sleep_for(300ms);
        runCommand(std::string("xdotool keyup ") + superR);
    }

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
        for (const XWindow& window : desktop_probe::windowTree()) {
            if (window.name == "nupo 2 設定" && desktop_probe::isViewable(window.id)) return window;
        }
        return std::nullopt;
    }
    bool settingsWindowShown() {
        for (const XWindow& window : desktop_probe::windowTree()) {
            if (window.name == "nupo 2 設定" && desktop_probe::isViewable(window.id)) return true;
        }
        return false;
    }
    bool recordingsLeft() {
        const fs::path audio = root_ / "tmp" / "nupo-2-audio";
        return fs::exists(audio) && !fs::is_empty(audio);
    }
    int processesOfTheProgram() {
        const std::string marker = "TMPDIR=" + (root_ / "tmp").string();
        int count = 0;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            std::ifstream environ(entry.path() / "environ", std::ios::binary);
            std::string variable;
            while (environ && std::getline(environ, variable, '\0')) {
                if (variable == marker) {
                    ++count;
                    break;
                }
            }
        }
        return count;
    }

    // Opens the tray menu with a click on the icon in the tray host, and reads it. A click
    // that comes right after a menu closed can go unanswered; then it is clicked again.
    std::vector<AccessibleMenuItem> openTrayMenu() {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const auto icon = trayIcon();
            if (!icon) return {};
            e2e::PopupMenuWatcher watcher;
            runCommand("xdotool mousemove " + std::to_string(icon->x + icon->width / 2) + " " +
                       std::to_string(icon->y + icon->height / 2) + " click 1");
            if (auto items = watcher.waitForMenu(program_->pid(), 2s)) return *items;
            // Open but unannounced: closed again before the next try.
            if (menuShown()) closeTrayMenu();
            std::this_thread::sleep_for(300ms);
        }
        return {};
    }
    // The open menu: a viewable popup of ours that is neither the HUD nor the icon.
    bool menuShown() {
        for (const XWindow& window : desktop_probe::windowTree()) {
            if (window.instance != "nupo2" || window.width < 100 || window.height < 100) continue;
            if (window.name == "nupo 2 設定" || desktop_probe::isHud(window)) continue;
            if (desktop_probe::isViewable(window.id)) return true;
        }
        return false;
    }
    void closeTrayMenu() {
        runCommand("xdotool key Escape");
        EXPECT_TRUE(waitFor([&] { return !menuShown(); }, 3s));
        // Away from everything, so no hover lights up anything in later screenshots.
        runCommand("xdotool mousemove 640 400");
    }
    // Chooses the quit item of the tray menu with a click, and waits for the program to end.
    void quitFromTheMenu() {
        const std::vector<AccessibleMenuItem> items = openTrayMenu();
        const auto quit = std::find_if(items.begin(), items.end(), [](const AccessibleMenuItem& item) {
            return item.label() == quitItem;
        });
        ASSERT_NE(quit, items.end()) << namesOf(items);
        ASSERT_GT(quit->width, 0) << "the quit item has no place on screen";
        runCommand("xdotool mousemove " + std::to_string(quit->x + quit->width / 2) + " " +
                   std::to_string(quit->y + quit->height / 2) + " sleep 0.1 click 1");
        EXPECT_EQ(program_->wait(10s), 0) << program_->standardError();
    }

    fs::path screenshot(const std::string& name) {
        fs::create_directories(root_ / "screenshots");
        const fs::path file = root_ / "screenshots" / name;
        EXPECT_TRUE(desktop_probe::screenshot(file)) << file;
        return file;
    }
    void expectHudShot(const std::string& name) {
        const auto panel = hud();
        ASSERT_TRUE(panel.has_value()) << name << ": no HUD on screen";
        EXPECT_EQ(panel->x, (1280 - panel->width) / 2);
        EXPECT_EQ(panel->y, 800 - 48 - panel->height);
        const fs::path shot = screenshot(name);
        EXPECT_TRUE(regionHasContent(shot, panel->x, panel->y, panel->width, panel->height)) << name;
    }

    // First, so that it goes last: the programs it holds the folders of go before it.
    e2e::UserHome home_{"nupo2-e2e-"};
    const fs::path root_ = home_.root();
    std::map<std::string, std::string>& environment_ = home_.environment();
    fs::path speech_;
    std::map<std::string, std::string> userClipboard_;
    std::unique_ptr<Process> program_;
    std::unique_ptr<Process> field_;
};

TEST_F(DictationAsAPerson, SpeechLandsInTheFieldCleanedAndCorrectedAndTheClipboardComesBack) {
    WhisperStandIn engine;
    engine.setReply({200, spokenTranscript, {}});
    useSpeechServer(engine.baseUrl());
    launchProgram();
    EXPECT_THAT(program_->standardError(), HasSubstr("at " + engine.baseUrl()));
    openFieldWithClipboard();

    // The answer waits until the transcribing phase has been seen.
    engine.hold();
    speakWithTriggerHeld([&] {
        std::this_thread::sleep_for(500ms);
        expectHudShot("dictation-recording.png");
    });
    ASSERT_TRUE(engine.waitForRequests(1, 15s)) << program_->standardError();
    expectHudShot("dictation-transcribing.png");
    engine.release();

    ASSERT_TRUE(waitFor([&] { return fieldText() == dictatedText; }, 10s))
        << "the field holds «" << fieldText() << "»; nupo2 said:\n"
        << program_->standardError();
    expectHudShot("dictation-done.png");

    const e2e::ReceivedRecording recording = engine.received().at(0);
    EXPECT_EQ(recording.problem, "") << "the engine got " << recording.fileBytes << " bytes";
    EXPECT_GT(recording.seconds, 1.0);
    EXPECT_LT(recording.seconds, 15.0);
    EXPECT_EQ(recording.language, "ja");
    EXPECT_EQ(recording.responseFormat, "verbose_json");
    EXPECT_EQ(recording.temperature, "0");
    // The dictionary's term went along as a hint.
    EXPECT_THAT(recording.prompt, HasSubstr("nupo 2"));

    // The user's clipboard comes back, every type byte for byte, once the paste is done.
    EXPECT_TRUE(waitFor([&] { return userClipboardIsBack(); }, 5s));
    for (const auto& [type, bytes] : userClipboard_) EXPECT_EQ(clipboardBytes(type), bytes) << type;
    EXPECT_EQ(fieldText(), dictatedText) << "something more was typed into the field";

    // The tray menu, opened for real: the dictation is in the history, and nothing to retry.
    const std::vector<AccessibleMenuItem> menu = openTrayMenu();
    ASSERT_FALSE(menu.empty()) << "no menu on screen";
    EXPECT_TRUE(hasItem(menu, dictatedText)) << namesOf(menu);
    EXPECT_FALSE(hasItem(menu, "まだ履歴はありません")) << namesOf(menu);
    EXPECT_FALSE(hasItem(menu, retryItem)) << namesOf(menu);
    std::this_thread::sleep_for(150ms);
    const fs::path menuShot = screenshot("dictation-tray-menu.png");
    int top = menu.front().y, bottom = 0, left = menu.front().x, right = 0;
    for (const AccessibleMenuItem& item : menu) {
        top = std::min(top, item.y);
        left = std::min(left, item.x);
        bottom = std::max(bottom, item.y + item.height);
        right = std::max(right, item.x + item.width);
    }
    EXPECT_TRUE(regionHasContent(menuShot, left, top, right - left, bottom - top));
    closeTrayMenu();

    // The engine fails the next one: the HUD says so, nothing is typed, and the audio waits
    // in the menu for a retry.
    engine.setReply({500, {}, "whisper: failed to process audio"});
    speakWithTriggerHeld();
    ASSERT_TRUE(engine.waitForRequests(2, 15s)) << program_->standardError();
    std::this_thread::sleep_for(500ms);
    expectHudShot("dictation-error.png");
    EXPECT_EQ(fieldText(), dictatedText);
    const std::vector<AccessibleMenuItem> afterFailure = openTrayMenu();
    EXPECT_TRUE(hasItem(afterFailure, retryItem)) << namesOf(afterFailure);
    closeTrayMenu();

    // Quitting from the menu: no process, no recording, and someone else's clipboard untouched.
    const fs::path otherCopy = root_ / "files" / "other-copy";
    writeFile(otherCopy, "あとでコピーした別の文");
    Process xclip({"/usr/bin/xclip", "-selection", "clipboard", "-quiet", "-i", otherCopy.string()}, {},
                  root_ / "logs");
    ASSERT_TRUE(waitFor([&] { return clipboardBytes("UTF8_STRING") == readFile(otherCopy); }, 3s));
    quitFromTheMenu();
    EXPECT_TRUE(waitFor([&] { return !trayIcon().has_value(); }));
    EXPECT_FALSE(recordingsLeft());
    EXPECT_EQ(processesOfTheProgram(), 0);
    EXPECT_EQ(clipboardBytes("UTF8_STRING"), readFile(otherCopy));
}

TEST_F(DictationAsAPerson, ASecondLaunchHandsOverToTheFirstAndQuittingLeavesNothingBehind) {
    WhisperStandIn engine;
    useSpeechServer(engine.baseUrl());
    launchProgram();
    auto second = launch();
    EXPECT_EQ(second->wait(10s), 0) << second->standardError();
    EXPECT_THAT(second->standardError(), HasSubstr("already running"));
    EXPECT_TRUE(waitFor([&] { return settingsWindowShown(); }, 5s)) << "the first did not open its settings";
    EXPECT_TRUE(program_->running());

    quitFromTheMenu();
    EXPECT_FALSE(recordingsLeft());
    EXPECT_EQ(processesOfTheProgram(), 0);
    EXPECT_TRUE(engine.received().empty());
}

// The screenshots the README shows, taken as a user's desktop looks: an editor with a few
// dictated lines behind the HUD, the user's own dictionary in their home folder, a history with
// the retry item after their speech server went away.
TEST_F(DictationAsAPerson, TheScreenshotsShowAUsersDesktop) {
    const fs::path shots = shippedScreenshotFolder(root_ / "screenshots");
    const fs::path home = root_ / "home";
    liveInTheHomeFolder(
        "# nupo 2 自分の辞書ファイル\n"
        "# 1 行に 1 語。「認識される書き方 => 入力したい書き方」で置き換えます。\n"
        "nupo 2\n渡邊健太\nぬぽ => nupo 2\nファイアフォックス => Firefox\nウィスパー => Whisper\n");
    auto engine = std::make_unique<WhisperStandIn>();
    useSpeechServer(engine->baseUrl());
    runCommand("xsetroot -solid '#2e4a62'");
    launchProgram();

    // The user's editor, with a new note.
    writeFile(home / ".config" / "geany" / "geany.conf",
              "[geany]\nsidebar_visible=false\nmsgwindow_visible=false\nstatusbar_visible=true\n"
              "pref_main_load_session=false\n");
    Process editor({"/usr/bin/geany", "--no-msgwin", "--no-plugins", "--no-session", "-c",
                    (home / ".config" / "geany").string()},
                   {{"HOME", home.string()}}, root_ / "logs");
    std::string editorWindow;
    ASSERT_TRUE(waitFor(
        [&] {
            editorWindow = runCommand("xdotool search --name ' - Geany$' | head -1").out;
            return !editorWindow.empty();
        },
        10s));
    editorWindow.erase(editorWindow.find_last_not_of("\n") + 1);
    runCommand("xdotool windowsize " + editorWindow + " 900 560 windowmove " + editorWindow +
               " 190 70 windowactivate --sync " + editorWindow);
    std::this_thread::sleep_for(500ms);

    // A few dictations land in the editor, one line each.
    const char* said[] = {"えーと、次回の打ち合わせは来週の火曜日です。",
                          "資料はファイアフォックスで共有します。", "ぬぽで議事録を取っています。"};
    for (std::size_t i = 0; i < std::size(said); ++i) {
        engine->setReply({200, said[i], {}});
        speakWithTriggerHeld([&] {
            if (i + 1 != std::size(said)) return;
            std::this_thread::sleep_for(1200ms);
            const auto panel = hud();
            ASSERT_TRUE(panel.has_value());
            const fs::path shot = shots / "hud-recording.png";
            ASSERT_TRUE(desktop_probe::screenshot(shot));
            EXPECT_TRUE(regionHasContent(shot, panel->x, panel->y, panel->width, panel->height));
        });
        ASSERT_TRUE(engine->waitForRequests(i + 1, 15s)) << program_->standardError();
        ASSERT_TRUE(waitFor([&] { return !hud().has_value(); }, 10s)) << program_->standardError();
        runCommand("xdotool key Return");
    }

    // The speech server is gone: the next dictation fails and says what to do.
    engine.reset();
    speakWithTriggerHeld();
    ASSERT_TRUE(waitFor(
        [&] {
            const auto panel = hud();
            return panel && panel->height > 66;
        },
        10s))
        << "no long error on screen; nupo2 said:\n"
        << program_->standardError();
    std::this_thread::sleep_for(300ms);
    {
        const auto panel = hud();
        ASSERT_TRUE(panel.has_value());
        EXPECT_EQ(panel->x, (1280 - panel->width) / 2);
        const fs::path shot = shots / "hud-error.png";
        ASSERT_TRUE(desktop_probe::screenshot(shot));
        EXPECT_TRUE(regionHasContent(shot, panel->x, panel->y, panel->width, panel->height));
    }
    ASSERT_TRUE(waitFor([&] { return !hud().has_value(); }, 10s));

    // The menu: the history of the three, and the failed one to retry.
    const std::vector<AccessibleMenuItem> menu = openTrayMenu();
    EXPECT_TRUE(hasItem(menu, "nupo 2で議事録を取っています。")) << namesOf(menu);
    EXPECT_TRUE(hasItem(menu, "Firefox")) << namesOf(menu);
    EXPECT_TRUE(hasItem(menu, retryItem)) << namesOf(menu);
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(desktop_probe::screenshot(shots / "tray-menu.png"));
    closeTrayMenu();

    // The settings window, opened as a user does a second time: by starting the program again.
    ASSERT_EQ(launch()->wait(10s), 0);
    std::optional<XWindow> settings;
    ASSERT_TRUE(waitFor(
        [&] {
            settings = settingsWindow();
            return settings.has_value();
        },
        5s));
    // The window with its frame, once the window manager has placed it and it holds still.
    const auto frameCrop = [&]() -> std::string {
        const auto window = settingsWindow();
        if (!window) return {};
        const std::string extents = desktop_probe::property(window->id, "_NET_FRAME_EXTENTS");
        int left = 0, right = 0, top = 0, bottom = 0;
        if (std::sscanf(extents.c_str(), "%d, %d, %d, %d", &left, &right, &top, &bottom) != 4) return {};
        return std::to_string(window->width + left + right) + "x" +
               std::to_string(window->height + top + bottom) + "+" + std::to_string(window->x - left) + "+" +
               std::to_string(window->y - top);
    };
    std::string crop;
    ASSERT_TRUE(waitFor(
        [&] {
            const std::string before = frameCrop();
            std::this_thread::sleep_for(300ms);
            crop = frameCrop();
            return !crop.empty() && crop == before;
        },
        5s));
    for (const char* tab : {"general", "dictionary", "permissions"}) {
        SCOPED_TRACE(tab);
        const fs::path whole = root_ / "screenshots" / "settings-whole.png";
        fs::create_directories(whole.parent_path());
        ASSERT_TRUE(desktop_probe::screenshot(whole));
        const fs::path shot = shots / ("settings-" + std::string(tab) + ".png");
        ASSERT_EQ(
            runCommand("convert '" + whole.string() + "' -crop " + crop + " +repage '" + shot.string() + "'")
                .status,
            0);
        runCommand("xdotool key ctrl+Tab");
        std::this_thread::sleep_for(400ms);
    }
    quitFromTheMenu();
}

// Without a usable speech engine the program still starts, says why in its log, and a press
// of the trigger key is refused in the HUD: nothing is recorded or typed.
struct RefusedEngineCase {
    const char* name;
    // Empty: no engine settings at all (the managed whisper-server, not installed here).
    const char* speechServerUrl;
    const char* logged;
    // Stored as the engine record instead, when set.
    const char* storedRecord = nullptr;
};

class WithoutAUsableSpeechEngine : public DictationAsAPerson,
                                   public ::testing::WithParamInterface<RefusedEngineCase> {};

TEST_P(WithoutAUsableSpeechEngine, ADictationIsRefusedAndNothingIsTyped) {
    const RefusedEngineCase& c = GetParam();
    if (*c.speechServerUrl) useSpeechServer(c.speechServerUrl);
    const fs::path defaults = root_ / "config" / "nupo-2" / "defaults";
    if (c.storedRecord) FileKeyValueStore(defaults).setData(EngineSettings::storageKey, c.storedRecord);
    launchProgram();
    EXPECT_THAT(program_->standardError(), HasSubstr(c.logged));
    if (c.storedRecord) {
        // Kept aside for the user, never written over.
        const std::string keptPrefix =
            FileKeyValueStore::fileNameForKey(EngineSettings::storageKey) + ".unreadable-";
        bool kept = false;
        for (const auto& entry : fs::directory_iterator(defaults)) {
            if (entry.path().filename().string().rfind(keptPrefix, 0) == 0) {
                kept = kept || readFile(entry.path()) == c.storedRecord;
            }
        }
        EXPECT_TRUE(kept) << "the unreadable engine record is gone";
    }
    openFieldWithClipboard();
    speakWithTriggerHeld();
    // The refusal is shown for a while, then the HUD goes.
    EXPECT_TRUE(waitFor([&] { return hud().has_value(); }, 2s));
    EXPECT_TRUE(waitFor([&] { return !hud().has_value(); }, 10s)) << "the HUD stayed";
    EXPECT_EQ(fieldText(), "");
    EXPECT_TRUE(userClipboardIsBack());
    EXPECT_TRUE(program_->running()) << program_->standardError();
    EXPECT_FALSE(recordingsLeft());
}

INSTANTIATE_TEST_SUITE_P(
    Engines, WithoutAUsableSpeechEngine,
    ::testing::Values(RefusedEngineCase{"NoWhisperServerInstalled", "", "no whisper-server program found"},
                      RefusedEngineCase{"AnotherMachinesAddress", "http://192.0.2.10:8080", "is refused"},
                      RefusedEngineCase{"UnreadableEngineRecord", "", "エンジンの設定を読み込めなかったため",
                                        "{\"speechEngine\": \"carrierPigeon\"}"}),
    [](const ::testing::TestParamInfo<RefusedEngineCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nupo
