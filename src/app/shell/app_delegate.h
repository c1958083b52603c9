#pragma once
// The application itself: builds every long-lived service over the platform's ports, runs each
// dictation from the press of the trigger key to the pasted text (refusing to start when that
// would be wrong, recording, processing in one cancellable task, pasting, keeping a history
// and the audio of a failed attempt for a retry), and keeps the panel icon, its menu, the main
// menu and the settings window.
//
// A main-thread object, and the face of three parts that do the work: the dictation run
// (dictation_run.h), the panel icon with its menu and the history (status_menu_controller.h),
// and the settings window (settings_window_controller.h). Callbacks and tasks that outlive a
// call hold them weakly: once they are gone they do nothing, except that a processing task
// still deletes its recording.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "app/hotkey_monitor/global_hotkey_monitor.h"
#include "app/hud/floating_hud_controller.h"
#include "app/language_model/local_model_polisher.h"
#include "app/language_model/prewarm_scheduler.h"
#include "app/paste/paste_controller.h"
#include "app/ports/accessibility.h"
#include "app/ports/application.h"
#include "app/ports/audio_input.h"
#include "app/ports/desktop_events.h"
#include "app/ports/hud_panel.h"
#include "app/ports/key_synthesizer.h"
#include "app/ports/language_model.h"
#include "app/ports/menu.h"
#include "app/ports/secure_input.h"
#include "app/ports/settings_window.h"
#include "app/ports/sound_output.h"
#include "app/ports/speech_recognizer.h"
#include "app/ports/status_item.h"
#include "app/ports/system_settings.h"
#include "app/ports/workspace.h"
#include "app/recorder/audio_recorder.h"
#include "app/settings/settings_model.h"
#include "app/settings/speech_model_service.h"
#include "app/shell/dictation_run.h"
#include "app/shell/settings_window_controller.h"
#include "app/shell/status_menu.h"
#include "app/shell/status_menu_controller.h"
#include "app/sound/start_sound_player.h"
#include "app/speech/local_speech_transcriber.h"
#include "core/async/executor.h"
#include "core/async/liveness.h"
#include "core/async/spawn.h"
#include "core/async/task.h"
#include "core/async/worker_pool.h"
#include "core/clipboard/pasteboard.h"
#include "core/dictionary/dictionary_store.h"
#include "core/dictionary/japanese_tokenizer.h"
#include "core/hotkey/hotkey_state_machine.h"
#include "core/io/user_folders.h"
#include "core/model/app_phase.h"
#include "core/model/app_settings.h"
#include "core/model/dictation_mode.h"
#include "core/model/history_item.h"
#include "core/model/instant.h"
#include "core/model/key_value_store.h"
#include "core/pipeline/dictation_pipeline.h"

namespace nupo {

// The desktop as the application sees it. Everything must outlive the delegate.
struct AppPorts {
    Application& application;
    StatusBar& statusBar;
    SettingsWindowHost& settingsWindows;
    HudPanelHost& hudPanels;
    AudioInput& audioInput;
    SoundOutput& soundOutput;
    DesktopEventSource& desktopEvents;
    SecureInput& secureInput;
    Accessibility& accessibility;
    KeySynthesizer& keySynthesizer;
    Pasteboard& clipboard;
    // The PRIMARY selection, nullptr where there is none.
    Pasteboard* primarySelection;
    Workspace& workspace;
    SystemSettings& systemSettings;
};

// The recognition and language-model engines, which must outlive the delegate, and the
// tokenizer that gives readings for the dictionary (nullptr: literal matches only).
struct AppEngines {
    SpeechRecognizer& speechRecognizer;
    LanguageModel& languageModel;
    std::shared_ptr<const JapaneseTokenizer> tokenizer;
    // Something the user must hear of once at launch about the engines (their settings could
    // not be read and were kept aside), shown like the settings' own notice.
    std::optional<std::string> launchNotice = std::nullopt;
};

// Where the application keeps its files.
struct AppLocations {
    std::filesystem::path dictionaryFile;
    // Where a dictionary of an earlier edition may be migrated from.
    std::optional<std::filesystem::path> legacyDictionaryFile;
    // Recordings live in its "nupo-2-audio" folder; it must exist.
    std::filesystem::path temporaryDirectory;

    // The user's dictionary with migration from the earlier edition, and the temporary
    // directory.
    static AppLocations forUser(const UserFolders& folders);
};

class AppDelegate final : private DictationRun::Host {
public:
    static constexpr std::size_t historyLimit = StatusMenuController::historyLimit;
    static constexpr std::string_view otherEditionBundleIdentifier = "dev.nupo.app";
    static constexpr double startSoundIgnoredPeakSeconds = DictationRun::startSoundIgnoredPeakSeconds;
    static constexpr Duration settingsWindowReactivationDelay = SettingsWindowController::reactivationDelay;
    static constexpr std::string_view settingsWindowTitle = SettingsWindowController::title;

    // Loads the settings from `userDefaults` and builds the services; nothing is shown and
    // nothing listens until applicationDidFinishLaunching().
    AppDelegate(Executor& mainExecutor, KeyValueStore& userDefaults, AppPorts ports, AppEngines engines,
                AppLocations locations);
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;
    // Cancels the tasks in flight (a processing task still deletes its recording) and
    // discards a recording in progress.
    ~AppDelegate();

    // ---- Life cycle ----------------------------------------------------------------------

    void applicationDidFinishLaunching();
    void applicationWillTerminate();

    // ---- Dictation -----------------------------------------------------------------------

    void handleHotkeyAction(const HotkeyAction& action) { run_.handleHotkeyAction(action); }
    // `nupo2 --trigger` from a compositor's key binding.
    void handleTriggerCommand(TriggerCommand command, DictationMode mode) {
        run_.handleTriggerCommand(command, mode);
    }
    void beginDictation(DictationMode mode) { run_.beginDictation(mode); }
    void finishDictation(DictationMode mode) { run_.finishDictation(mode); }
    // Starts the processing task for a recorded file (deleted when the task ends) with this
    // dictation's copy of the settings.
    TaskHandle<void> processCapturedAudio(std::filesystem::path fileURL, std::vector<std::uint8_t> audioData,
                                          DictationMode mode, std::optional<FocusContext> targetFocus,
                                          AppSettings settings) {
        return run_.processCapturedAudio(std::move(fileURL), std::move(audioData), mode,
                                         std::move(targetFocus), std::move(settings));
    }
    void prewarmPolisherIfNeeded() { prewarmScheduler_.prewarmPolisherIfNeeded(); }

    // ---- Status icon, menus, settings window ---------------------------------------------

    void setupMainMenu();
    void setupStatusBar();
    void updateStatusIcon(const AppPhase& phase) override { statusMenu_.updateIcon(phase); }
    // Rebuilds the status menu from the state of this moment.
    void menuNeedsUpdate() { statusMenu_.menuNeedsUpdate(); }
    // What the status menu shows now.
    StatusMenuState statusMenuState() { return statusMenu_.state(); }
    // A chosen item of the status menu or the main menu.
    void performMenuAction(const MenuItem& item);

    void retryFailedAudioAction() { run_.retryFailedAudio(); }
    void clearHistoryAndFailedAudioAction();
    void togglePolishAction();
    void copyHistoryItem(int tag);
    void openSettingsAction();
    void openPermissionsAction();
    void openDictionaryAction();
    void quitAction();

    void openSettingsWindow(SettingsTab initialTab) override;
    void windowWillClose() { settingsWindow_.windowWillClose(); }

    // ---- State ---------------------------------------------------------------------------

    const AppSettings& settings() const noexcept { return settings_; }
    // Told of the settings the settings window applied, once the dictation has taken them:
    // for what outside the delegate follows them (the desktop's own shortcuts).
    std::function<void(const AppSettings& settings)> onSettingsChanged;
    const std::vector<HistoryItem>& history() const noexcept { return statusMenu_.history(); }
    bool isProcessing() const noexcept { return run_.isProcessing(); }
    bool isRecording() const noexcept { return run_.isRecording(); }
    DictationMode activeDictationMode() const noexcept { return run_.activeDictationMode(); }
    const std::optional<std::vector<std::uint8_t>>& failedAudioData() const noexcept {
        return run_.failedAudioData();
    }
    DictationMode failedDictationMode() const noexcept { return run_.failedDictationMode(); }
    std::optional<Instant> lastPrewarmAt() const noexcept { return prewarmScheduler_.lastPrewarmAt(); }
    const FloatingHUDController& hudController() const noexcept { return hudController_; }
    SettingsModel* settingsModel() noexcept { return settingsWindow_.model(); }
    DictionaryStore& dictionaryStore() noexcept { return *dictionaryStore_; }

private:
    // ---- What the dictation run asks of the application ----------------------------------
    void showPhase(const AppPhase& phase) override { hudController_.update(phase); }
    void showRecordingMode(DictationMode mode) override { hudController_.updateRecordingMode(mode); }
    bool isSettingsWindowKey() override { return settingsWindow_.isKeyWindow(); }
    void microphoneAccessAnswered() override;
    bool isOtherEditionRunning() override;
    void dictationSucceeded(const DictationOutcome& outcome, DictationMode mode) override {
        statusMenu_.addHistoryItem(outcome, mode);
    }

    void applySettingsFromWindow(const AppSettings& newSettings);
    bool permissionsMissing();

    Executor& mainExecutor_;
    KeyValueStore& userDefaults_;
    AppPorts ports_;
    AppLocations locations_;

    // Set when the stored settings could not be used (they were put aside); told once at launch.
    std::optional<SettingsLoadReport::Problem> settingsProblem_;
    std::optional<std::string> enginesNotice_;
    AppSettings settings_;
    std::shared_ptr<DictionaryStore> dictionaryStore_;
    std::shared_ptr<LocalSpeechTranscriber> speechTranscriber_;
    std::shared_ptr<LocalModelPolisher> polisher_;
    // Runs the prewarm jobs; destroyed (waiting for them) before the polisher they use.
    WorkerPool prewarmWorkers_;
    PrewarmScheduler prewarmScheduler_;
    StartSoundPlayer startSoundPlayer_;
    FloatingHUDController hudController_;
    TranscriberSpeechModels speechModels_;
    StatusMenuController statusMenu_;
    SettingsWindowController settingsWindow_;
    // Last: it goes first, while everything it shows things through is still there.
    DictationRun run_;

    Liveness<AppDelegate> liveness_;
};

}  // namespace nupo
