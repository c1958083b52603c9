#pragma once
// One dictation at a time, from the press of the trigger key to the pasted text: the refusals
// at the press, the recording, one cancellable processing task that always deletes its file,
// and the audio of a failed attempt kept for one retry. What it shows, and what it needs from
// the rest of the application, goes through its Host.
//
// A main-thread object. Callbacks and tasks that outlive a call hold it weakly: once it is gone
// they do nothing, except that a processing task still deletes its recording.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "app/hotkey_monitor/global_hotkey_monitor.h"
#include "app/language_model/prewarm_scheduler.h"
#include "app/paste/paste_controller.h"
#include "app/ports/audio_input.h"
#include "app/ports/desktop_events.h"
#include "app/ports/secure_input.h"
#include "app/recorder/audio_recorder.h"
#include "app/settings/settings_model.h"
#include "app/sound/start_sound_player.h"
#include "core/async/executor.h"
#include "core/async/liveness.h"
#include "core/async/spawn.h"
#include "core/async/task.h"
#include "core/async/worker_pool.h"
#include "core/dictionary/dictionary_store.h"
#include "core/dictionary/japanese_tokenizer.h"
#include "core/hotkey/hotkey_state_machine.h"
#include "core/model/app_phase.h"
#include "core/model/app_settings.h"
#include "core/model/dictation_mode.h"
#include "core/model/instant.h"
#include "core/pipeline/dictation_pipeline.h"

namespace nupo {

class DictationRun {
public:
    static constexpr double startSoundIgnoredPeakSeconds = 0.16;

    // What the run asks of the application around it. Called on the main thread, never after
    // the run has gone.
    class Host {
    public:
        // The HUD.
        virtual void showPhase(const AppPhase& phase) = 0;
        // The HUD of the recording shows another mode (Shift pressed while recording).
        virtual void showRecordingMode(DictationMode mode) = 0;
        virtual void updateStatusIcon(const AppPhase& phase) = 0;
        // The settings window is on screen and has the keyboard: a press there is the user
        // choosing a key, not dictating.
        virtual bool isSettingsWindowKey() = 0;
        virtual void openSettingsWindow(SettingsTab tab) = 0;
        // The user answered the microphone question.
        virtual void microphoneAccessAnswered() = 0;
        // Whether the other edition runs (it listens to the same key).
        virtual bool isOtherEditionRunning() = 0;
        // A dictation's text was pasted (or copied): it belongs in the history.
        virtual void dictationSucceeded(const DictationOutcome& outcome, DictationMode mode) = 0;

    protected:
        ~Host() = default;
    };

    // Everything must outlive the run; `settings` is the application's current settings, read
    // at each step (a dictation works on its own copy once it is processed).
    struct Services {
        Executor& mainExecutor;
        AudioInput& audioInput;
        SecureInput& secureInput;
        DesktopEventSource& desktopEvents;
        const AppSettings& settings;
        StartSoundPlayer& startSound;
        PrewarmScheduler& prewarm;
        std::shared_ptr<DictionaryStore> dictionaryStore;
        std::shared_ptr<PasteController> pasteController;
        std::shared_ptr<SpeechTranscribing> transcriber;
        std::shared_ptr<TextPolishing> polisher;
        std::shared_ptr<const JapaneseTokenizer> tokenizer;
        // Recordings live in its "nupo-2-audio" folder.
        std::filesystem::path temporaryDirectory;
    };

    DictationRun(Services services, Host& host);
    DictationRun(const DictationRun&) = delete;
    DictationRun& operator=(const DictationRun&) = delete;
    // Cancels the tasks in flight (a processing task still deletes its recording) and discards
    // a recording in progress.
    ~DictationRun();

    // Connects the recorder and starts listening to the trigger key.
    void start();
    // At launch: recordings left behind are deleted, but the newest one of a run that was
    // killed or crashed a short while ago becomes the audio to retry. True when it did.
    bool recoverInterruptedRecording();
    // Quitting: the processing ends, the user's clipboard comes back now, the recording and the
    // kept audio are dropped, and no recording is left on disk.
    void terminate();
    // The trigger key or its minimum changed: the monitor follows, and a recording in progress
    // ends, or it would run on unseen until the time limit. `previous` are the settings before.
    void settingsDidChange(const AppSettings& previous);

    void handleHotkeyAction(const HotkeyAction& action);
    // The trigger from outside the keyboard, through the hotkey monitor as a key would be;
    // nothing before the monitor is set up.
    void handleTriggerCommand(TriggerCommand command, DictationMode mode);
    void beginDictation(DictationMode mode);
    void finishDictation(DictationMode mode);
    // Starts the processing task for a recorded file (deleted when the task ends) with this
    // dictation's copy of the settings.
    TaskHandle<void> processCapturedAudio(std::filesystem::path fileURL, std::vector<std::uint8_t> audioData,
                                          DictationMode mode, std::optional<FocusContext> targetFocus,
                                          AppSettings settings);
    // Processes the kept audio again; nothing while processing or without kept audio.
    void retryFailedAudio();
    // Forgets the kept audio, unless a processing task may still keep new audio.
    void clearFailedAudioUnlessProcessing();

    bool isProcessing() const noexcept { return isProcessing_; }
    bool isRecording() const noexcept { return recordingStartedAt_.has_value(); }
    DictationMode activeDictationMode() const noexcept { return activeDictationMode_; }
    const std::optional<std::vector<std::uint8_t>>& failedAudioData() const noexcept {
        return failedAudioData_;
    }
    DictationMode failedDictationMode() const noexcept { return failedDictationMode_; }

private:
    // What a processing task needs; it keeps the services it uses alive by itself.
    struct ProcessingJob {
        LiveRef<DictationRun> liveness;
        std::shared_ptr<const DictationPipeline> pipeline;
        std::shared_ptr<DictionaryStore> dictionaryStore;
        WorkerPool* fileWorkers = nullptr;
        std::shared_ptr<PasteController> pasteController;
        std::filesystem::path fileURL;
        std::vector<std::uint8_t> audioData;
        DictationMode mode = DictationMode::normal;
        std::optional<FocusContext> targetFocus;
        AppSettings settings;
    };

    static Task<void> runProcessing(ProcessingJob job);
    static Task<void> announceStage(LiveRef<DictationRun> liveness, AppPhase phase);
    static Task<void> requestMicrophonePermission(LiveRef<DictationRun> liveness, AudioInput& input);
    // The run while it still shows results: alive and not terminated.
    static DictationRun* showing(const LiveRef<DictationRun>& liveness);

    void setupRecorderCallbacks();
    void setupHotkeyMonitor();
    void handleMeterUpdate(double elapsed, float level);
    void handleUnexpectedStop(const std::string& message);
    void handleMaxDurationReached();
    void cancelRecording(CancelReason reason);
    void startRecording(DictationMode mode);
    void finishProcessing(const ProcessingJob& job, const std::exception_ptr& failure);

    // Trigger up and the state machine idle, without an action.
    void resetTrigger();
    // No recording: mode normal, no focus, no start time, trigger reset.
    void abandonRecordingState();
    void clearRecordingState();
    void clearFailedAudio();
    void retainFailedAudio(std::vector<std::uint8_t> data, DictationMode mode);
    void showIconAndPhase(const AppPhase& phase);
    std::shared_ptr<const DictationPipeline> pipeline();

    Services services_;
    Host& host_;
    // Reads the dictionary off the main thread; its jobs own the store they read.
    WorkerPool fileWorkers_;
    std::shared_ptr<const DictationPipeline> pipeline_;
    AudioRecorder audioRecorder_;
    std::unique_ptr<GlobalHotkeyMonitor> hotkeyMonitor_;
    bool isProcessing_ = false;
    TaskHandle<void> processingTask_;
    DictationMode activeDictationMode_ = DictationMode::normal;
    std::optional<FocusContext> activeFocusContext_;
    std::optional<Instant> recordingStartedAt_;
    std::optional<std::vector<std::uint8_t>> failedAudioData_;
    DictationMode failedDictationMode_ = DictationMode::normal;
    TaskHandle<void> permissionTask_;
    // After termination a processing task that is still winding down only cleans up.
    bool terminated_ = false;

    Liveness<DictationRun> liveness_;
};

}  // namespace nupo
