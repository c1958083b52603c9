// nupo2 as a person uses it on a Wayland desktop, in the private sway session: the real program
// with private folders, its speech engine pointed at a whisper-server stand-in on 127.0.0.1,
// the trigger held through sway's own bindings (keys typed with wtype, the bindings run
// nupo2 --trigger), espeak-ng's speech played into the virtual microphone; then what landed in
// the focused client and on the clipboard, read as another client reads them (wl-paste).

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/support/user_home.h"
#include "e2e/support/whisper_stand_in.h"
#include "platform/linux/qt/support/desktop_probe.h"
#include "platform/linux/wayland/support/wayland_text_clients.h"

namespace nupo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using desktop_probe::Process;
using desktop_probe::runCommand;
using desktop_probe::waitFor;
using e2e::dictatedText;
using e2e::readFile;
using e2e::spokenTranscript;
using e2e::WhisperStandIn;
using ::testing::HasSubstr;

constexpr const char* userHtml = "<p>ユーザーが<b>コピー</b>した文</p>";

std::string quoted(const std::string& text) {
    std::string result = "'";
    for (char c : text) result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

// The clipboard as another client sees it.
std::string clipboardBytes(const std::string& type) { return wayland_test::pasted(type).value_or(""); }

// How long a WAV file of espeak-ng plays.
std::chrono::milliseconds playingTime(const fs::path& wav) {
    const std::string bytes = readFile(wav);
    if (bytes.size() < 44) return 0ms;
    const auto le32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
    };
    const std::uint32_t byteRate = le32(28);
    if (byteRate == 0) return 0ms;
    return std::chrono::milliseconds((bytes.size() - 44) * 1000 / byteRate);
}

class WaylandDictation : public ::testing::Test {
protected:
    ~WaylandDictation() override {
        program_.reset();
        clients_.clear();
        runCommand("wl-copy --clear");
    }

    void SetUp() override {
        ASSERT_NE(std::getenv("WAYLAND_DISPLAY"), nullptr) << "run inside scripts/wayland-session";
        ASSERT_NE(std::getenv("SWAYSOCK"), nullptr) << "run inside scripts/wayland-session";
        // The session's bindings run this nupo2 --trigger, which hands the command to ours.
        const char* trigger = std::getenv("NUPO2_TRIGGER");
        ASSERT_TRUE(trigger != nullptr && ::access(trigger, X_OK) == 0)
            << "NUPO2_TRIGGER (" << (trigger ? trigger : "unset")
            << ") names no program: start the session with NUPO2_TRIGGER=" NUPO2_EXECUTABLE;
        speech_ = home_.prepareDictation();
        ASSERT_FALSE(speech_.empty()) << "espeak-ng made no speech";
    }

    void useSpeechServer(const std::string& url) { home_.useSpeechServer(url); }

    // The program, once it has told its plan and owns its name on the bus.
    void launchProgram() {
        program_ = std::make_unique<Process>(std::vector<std::string>{NUPO2_EXECUTABLE}, environment_,
                                             root_ / "logs");
        ASSERT_TRUE(waitFor([&] { return said("language model:"); }, 10s)) << program_->standardError();
        ASSERT_TRUE(waitFor(
            [&] {
                return runCommand(
                           "gdbus call --session --dest org.freedesktop.DBus --object-path "
                           "/org/freedesktop/DBus --method org.freedesktop.DBus.NameHasOwner "
                           "dev.nupo.nupo2")
                           .out.find("true") != std::string::npos;
            },
            5s));
        // The settings window may open at launch (a permission missing): out of the way, so the
        // client the test opens next has the focus.
        runCommand("swaymsg '[app_id=\"dev.nupo.nupo2\"] kill'");
    }
    bool said(const std::string& part) { return program_->standardError().find(part) != std::string::npos; }

    // A program of the user's with a field (or a password field), focused.
    std::unique_ptr<wayland_test::TextClient> openClient(wayland_test::TextClientKind kind,
                                                         bool password = false) {
        auto client = std::make_unique<wayland_test::TextClient>(kind, password);
        EXPECT_TRUE(client->waitUntilFocused()) << wayland_test::nameOf(kind) << " has no focus";
        return client;
    }

    // The user's clipboard: HTML, which wl-copy also offers under the plain text types.
    void copyAsTheUser() {
        clients_.push_back(std::make_unique<Process>(
            std::vector<std::string>{
                "/bin/sh", "-c",
                "printf %s " + quoted(userHtml) + " | exec wl-copy --foreground --type text/html"},
            std::map<std::string, std::string>{}, root_ / "logs"));
        ASSERT_TRUE(waitFor([] { return clipboardBytes("text/html") == userHtml; }, 5s));
        userTypes_ = wayland_test::distinctPastedTypes();
        ASSERT_GE(userTypes_.size(), 2u);
    }
    bool userClipboardIsBack() {
        if (wayland_test::pastedTypes() != userTypes_) return false;
        for (const std::string& type : userTypes_) {
            if (clipboardBytes(type) != userHtml) return false;
        }
        return true;
    }

    // Right Super held through sway's binding while the speech plays, then let go.
    void speakWithTriggerHeld() {
        const auto hold = playingTime(speech_) + 800ms;
        Process feed({"/usr/bin/paplay", "--device=micfeed", speech_.string()}, {}, root_ / "logs");
        Process keys({"/usr/bin/wtype", "-P", "Super_R", "-s", std::to_string(hold.count()), "-p", "Super_R"},
                     {}, root_ / "logs");
        EXPECT_TRUE(feed.wait(15s).has_value()) << "the speech did not finish playing";
        EXPECT_EQ(keys.wait(15s), 0) << keys.standardError();
    }

    // First, so that it goes last: the programs it holds the folders of go before it.
    e2e::UserHome home_{"nupo2-e2e-wl-"};
    const fs::path root_ = home_.root();
    std::map<std::string, std::string>& environment_ = home_.environment();
    fs::path speech_;
    std::vector<std::string> userTypes_;
    std::unique_ptr<Process> program_;
    std::vector<std::unique_ptr<Process>> clients_;
};

TEST_F(WaylandDictation, TheProgramTellsThePathOfEachNeedAndTheSelfCheckItsKeys) {
    WhisperStandIn engine;
    useSpeechServer(engine.baseUrl());
    launchProgram();
    EXPECT_TRUE(said("Wayland session: the path of each need")) << program_->standardError();
    // No /dev/input here: the keys come from sway's bindings.
    EXPECT_TRUE(said("keys: command (no input devices under /dev/input)")) << program_->standardError();
    EXPECT_TRUE(said("clipboard: data-control")) << program_->standardError();
    EXPECT_TRUE(said("HUD: layer-shell")) << program_->standardError();

    std::string command = "env";
    for (const auto& [name, value] : environment_) command += " " + name + "=" + quoted(value);
    const desktop_probe::CommandResult check = runCommand(command + " " NUPO2_EXECUTABLE " --self-check");
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.out,
              "nupo-2 self-check OK (preset=japanese, jaModel=false, enModel=false, aiAvailable=false, "
              "input=command)\n");
}

class WaylandDictationInto : public WaylandDictation,
                             public ::testing::WithParamInterface<wayland_test::TextClientKind> {};

TEST_P(WaylandDictationInto, SpeechFromTheBindingsLandsCleanedAndCorrectedAndTheClipboardComesBack) {
    WhisperStandIn engine;
    engine.setReply({200, spokenTranscript, {}});
    useSpeechServer(engine.baseUrl());
    launchProgram();
    const auto client = openClient(GetParam());
    copyAsTheUser();

    speakWithTriggerHeld();
    ASSERT_TRUE(engine.waitForRequests(1, 15s)) << program_->standardError();
    const e2e::ReceivedRecording recording = engine.received().at(0);
    EXPECT_EQ(recording.problem, "") << "the engine got " << recording.fileBytes << " bytes";
    EXPECT_GT(recording.seconds, 1.0);
    EXPECT_EQ(recording.language, "ja");
    EXPECT_THAT(recording.prompt, HasSubstr("nupo 2"));

    ASSERT_EQ(client->textOnceItIs(dictatedText, 10s), dictatedText)
        << "the clipboard holds «" << clipboardBytes("text/plain;charset=utf-8") << "»; nupo2 said:\n"
        << program_->standardError();
    EXPECT_TRUE(waitFor([&] { return userClipboardIsBack(); }, 5s)) << program_->standardError();
    for (const std::string& type : userTypes_) EXPECT_EQ(clipboardBytes(type), userHtml) << type;
    EXPECT_EQ(client->textAfter(500ms), dictatedText) << "something more was typed";
}

TEST_P(WaylandDictationInto, ACopyMadeWhileTheClipboardWaitsToComeBackIsLeftAlone) {
    WhisperStandIn engine;
    engine.setReply({200, spokenTranscript, {}});
    useSpeechServer(engine.baseUrl());
    launchProgram();
    const auto client = openClient(GetParam());
    copyAsTheUser();

    speakWithTriggerHeld();
    ASSERT_EQ(client->textOnceItIs(dictatedText, 15s), dictatedText) << program_->standardError();
    // Within the restore window: the user copies something else.
    const std::string later = "あとでコピーした別の文";
    clients_.push_back(
        std::make_unique<Process>(std::vector<std::string>{"/usr/bin/wl-copy", "--foreground", later},
                                  std::map<std::string, std::string>{}, root_ / "logs"));
    ASSERT_TRUE(waitFor([&] { return clipboardBytes("text/plain;charset=utf-8") == later; }, 1s));
    // Past the window, it is still there.
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(clipboardBytes("text/plain;charset=utf-8"), later) << program_->standardError();
}

INSTANTIATE_TEST_SUITE_P(Clients, WaylandDictationInto,
                         ::testing::Values(wayland_test::TextClientKind::foot,
                                           wayland_test::TextClientKind::gtk,
                                           wayland_test::TextClientKind::qt,
                                           wayland_test::TextClientKind::qtBare),
                         [](const auto& info) { return std::string(wayland_test::nameOf(info.param)); });

class WaylandPasswordField : public WaylandDictation,
                             public ::testing::WithParamInterface<wayland_test::TextClientKind> {};

TEST_P(WaylandPasswordField, GetsNothingAndNothingIsRecorded) {
    WhisperStandIn engine;
    engine.setReply({200, spokenTranscript, {}});
    useSpeechServer(engine.baseUrl());
    launchProgram();
    const auto field = openClient(GetParam(), true);
    copyAsTheUser();

    speakWithTriggerHeld();
    EXPECT_EQ(field->textAfter(2s), "");
    EXPECT_TRUE(engine.received().empty()) << "a recording was made; nupo2 said:\n"
                                           << program_->standardError();
    EXPECT_TRUE(userClipboardIsBack());
}

INSTANTIATE_TEST_SUITE_P(Clients, WaylandPasswordField,
                         ::testing::Values(wayland_test::TextClientKind::gtk,
                                           wayland_test::TextClientKind::qt,
                                           wayland_test::TextClientKind::qtBare),
                         [](const auto& info) { return std::string(wayland_test::nameOf(info.param)); });

}  // namespace
}  // namespace nupo
