#pragma once
// The whole application on the in-memory platform, driven the way a person uses it: the
// trigger key through the desktop's event source, a microphone that records on virtual time,
// engines that answer as scripted, and a text field in front that receives the paste. What
// the person sees is recorded: every HUD phase, every icon, the menu, the windows.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/app_delegate.h"
#include "core/async/manual_executor.h"
#include "platform/fake/fake_accessibility.h"
#include "platform/fake/fake_application.h"
#include "platform/fake/fake_audio_input.h"
#include "platform/fake/fake_desktop_events.h"
#include "platform/fake/fake_hud_panel.h"
#include "platform/fake/fake_key_synthesizer.h"
#include "platform/fake/fake_key_value_store.h"
#include "platform/fake/fake_language_model.h"
#include "platform/fake/fake_pasteboard.h"
#include "platform/fake/fake_secure_input.h"
#include "platform/fake/fake_settings_window.h"
#include "platform/fake/fake_sound_output.h"
#include "platform/fake/fake_speech_recognizer.h"
#include "platform/fake/fake_status_item.h"
#include "platform/fake/fake_system_settings.h"
#include "platform/fake/fake_workspace.h"

namespace nupo::testing {

// One line per phase: "recording normal", "transcribing english", "polishing english",
// "done: 入力しました", "error: …", "idle".
std::string describePhase(const AppPhase& phase);

// Public throughout: scenario tables script it from outside.
class ShellTest : public ::testing::Test {
public:
    static constexpr const char* userClipboard = "ユーザーのメモ";

    ShellTest();
    ~ShellTest() override;

    // ---- Setting the scene -----------------------------------------------------------------

    // The recogniser hears `text` one second into the analysis.
    void speechSays(const std::string& text);
    // The settings stored before the program starts.
    void storeSettings(const AppSettings& settings);
    // Builds the application, launches it and runs what launching scheduled.
    void launch();
    // What the program has to tell at launch about its engines (given before launch()).
    std::optional<std::string> enginesNotice;

    // ---- As a person would -----------------------------------------------------------------

    TriggerKey triggerKey() const;
    // Holds Shift first for English mode.
    void pressTrigger(DictationMode mode = DictationMode::normal);
    void releaseTrigger();
    // Presses, waits `seconds` of virtual time and releases.
    void holdTrigger(double seconds, DictationMode mode = DictationMode::normal);
    // Lets virtual time pass, running everything due.
    void wait(double seconds);
    // Runs until the processing task has cleaned up, then lets the HUD and the clipboard
    // restore settle (5 s).
    void finishProcessing();
    // holdTrigger + finishProcessing.
    void dictate(double seconds = 2.0, DictationMode mode = DictationMode::normal);
    // The focus moves to another text field of another window.
    void focusElsewhere();

    // ---- What the person saw ---------------------------------------------------------------

    // HUD phases since launch (or the last clear), consecutive equal lines collapsed.
    std::vector<std::string> hudPhases() const;
    void clearHudPhases() { hudPhases_.clear(); }
    // Icon symbol names, consecutive equal ones collapsed.
    std::vector<std::string> icons() const;
    // Texts on the clipboard when a paste key went down.
    const std::vector<std::string>& pastedTexts() const { return pastedTexts_; }
    // Recordings still on disk (in the audio folder or the temporary folder).
    std::vector<std::filesystem::path> recordingsOnDisk() const;
    std::filesystem::path audioFolder() const;
    // The items of the status menu when the person opens it.
    std::vector<MenuItem> openMenu() { return statusBar.openMenu(); }
    std::string menuText() { return fake::describe(openMenu()); }

    ManualExecutor executor;
    std::filesystem::path root;
    fake::FakeKeyValueStore defaults;
    fake::FakeApplication application;
    fake::FakeStatusBar statusBar;
    fake::FakeSettingsWindowHost windows;
    fake::FakeHudPanelHost hudPanels{executor};
    fake::FakeAudioInput microphone{executor};
    fake::FakeSoundOutput speakers;
    fake::FakeDesktopEventSource desktop;
    fake::FakeSecureInput secureInput;
    fake::FakeAccessibility accessibility;
    fake::FakeKeySynthesizer keys{executor};
    fake::FakePasteboard clipboard;
    fake::FakeWorkspace workspace;
    fake::FakeSystemSettings systemSettings;
    fake::FakeSpeechRecognizer speech;
    fake::FakeLanguageModel model;
    std::unique_ptr<AppDelegate> app;

protected:
    std::vector<std::string> hudPhases_;
    std::vector<std::string> pastedTexts_;
    Registration hudObservation_;
};

}  // namespace nupo::testing
