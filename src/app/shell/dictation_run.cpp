#include "app/shell/dictation_run.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <system_error>
#include <utility>
#include <variant>

#include "app/shell/dictation_messages.h"
#include "core/model/overloaded.h"

namespace nupo {

namespace {

std::string describe(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const LocalDictationError& error) {
        return error.errorDescription();
    } catch (const AudioRecorderError& error) {
        return error.errorDescription();
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return std::string(DictationMessages::unknownError);
    }
}

bool isEmptyTranscript(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const LocalDictationError& error) {
        return error.is<LocalDictationError::EmptyTranscript>();
    } catch (...) {
        return false;
    }
}

AppPhase errorPhase(std::string message) { return phase::Error{std::move(message)}; }
AppPhase donePhase(std::string_view message) { return phase::Done{std::string(message)}; }

}  // namespace

DictationRun::DictationRun(Services services, Host& host)
    : services_(std::move(services)),
      host_(host),
      audioRecorder_(services_.mainExecutor, services_.audioInput, services_.temporaryDirectory),
      liveness_(this) {}

DictationRun::~DictationRun() {
    // From here on every callback and task finds the run gone.
    liveness_.end();
    processingTask_.cancel();
    permissionTask_.cancel();
    if (hotkeyMonitor_) hotkeyMonitor_->stop();
    audioRecorder_.onMeterUpdate = nullptr;
    audioRecorder_.onUnexpectedStop = nullptr;
    audioRecorder_.onMaxDurationReached = nullptr;
}

DictationRun* DictationRun::showing(const LiveRef<DictationRun>& liveness) {
    DictationRun* self = liveness.get();
    return self && !self->terminated_ ? self : nullptr;
}

// ---- Life cycle ---------------------------------------------------------------------------

void DictationRun::start() {
    setupRecorderCallbacks();
    setupHotkeyMonitor();
}

bool DictationRun::recoverInterruptedRecording() {
    std::optional<std::vector<std::uint8_t>> audio = AudioRecorder::recoverOrphanedRecording(
        services_.temporaryDirectory, std::chrono::system_clock::now());
    if (!audio) return false;
    // The mode it was recorded in went with the run.
    retainFailedAudio(std::move(*audio), DictationMode::normal);
    return true;
}

void DictationRun::terminate() {
    terminated_ = true;
    processingTask_.cancel();
    processingTask_ = {};
    // The user's clipboard comes back now: a restore still waiting for its 1.2 s would never run.
    services_.pasteController->restorePendingNow();
    if (hotkeyMonitor_) hotkeyMonitor_->stop();
    audioRecorder_.cancel();
    AudioRecorder::cleanupOrphanedFiles(services_.temporaryDirectory);
    activeDictationMode_ = DictationMode::normal;
    activeFocusContext_.reset();
    recordingStartedAt_.reset();
    clearFailedAudio();
}

void DictationRun::settingsDidChange(const AppSettings& previous) {
    const AppSettings& settings = services_.settings;
    const bool triggerChanged = settings.triggerKey != previous.triggerKey ||
                                settings.minRecordingSeconds != previous.minRecordingSeconds;
    // The monitor forgets a recording whose trigger changed; the recording itself must end
    // too, or it would run on unseen until the time limit.
    if (triggerChanged && isRecording()) {
        audioRecorder_.cancel();
        clearRecordingState();
        host_.updateStatusIcon(phase::Idle{});
        host_.showPhase(phase::Idle{});
    }
    if (hotkeyMonitor_) hotkeyMonitor_->update(settings.triggerKey, settings.minRecordingSeconds);
}

void DictationRun::setupRecorderCallbacks() {
    const LiveRef<DictationRun> weak = liveness_.ref();
    audioRecorder_.onMeterUpdate = [weak](double elapsed, float level) {
        if (DictationRun* self = weak.get()) self->handleMeterUpdate(elapsed, level);
    };
    audioRecorder_.onUnexpectedStop = [weak](std::string message) {
        if (DictationRun* self = weak.get()) self->handleUnexpectedStop(message);
    };
    audioRecorder_.onMaxDurationReached = [weak] {
        if (DictationRun* self = weak.get()) self->handleMaxDurationReached();
    };
}

void DictationRun::setupHotkeyMonitor() {
    hotkeyMonitor_ = std::make_unique<GlobalHotkeyMonitor>(services_.mainExecutor, services_.desktopEvents,
                                                           services_.settings.triggerKey,
                                                           services_.settings.minRecordingSeconds);
    const LiveRef<DictationRun> weak = liveness_.ref();
    hotkeyMonitor_->onAction = [weak](const HotkeyAction& action) {
        if (DictationRun* self = weak.get()) self->handleHotkeyAction(action);
    };
    hotkeyMonitor_->onEscapeWhileIdle = [weak] {
        DictationRun* self = weak.get();
        if (self && self->isProcessing_) self->processingTask_.cancel();
    };
    hotkeyMonitor_->start();
}

// ---- Recorder callbacks -------------------------------------------------------------------

void DictationRun::handleMeterUpdate(double elapsed, float level) {
    if (services_.secureInput.isSecureEventInputEnabled()) {
        resetTrigger();
        audioRecorder_.cancel();
        clearRecordingState();
        host_.updateStatusIcon(phase::Idle{});
        host_.showPhase(errorPhase(std::string(DictationMessages::secureInputDuringRecording)));
        return;
    }
    host_.showPhase(phase::Recording{elapsed, level, activeDictationMode_});
}

void DictationRun::handleUnexpectedStop(const std::string& message) {
    resetTrigger();
    clearRecordingState();
    host_.updateStatusIcon(phase::Idle{});
    host_.showPhase(errorPhase(message));
}

void DictationRun::handleMaxDurationReached() {
    resetTrigger();
    const DictationMode mode = activeDictationMode_;
    activeDictationMode_ = DictationMode::normal;
    finishDictation(mode);
}

// ---- Dictation ----------------------------------------------------------------------------

void DictationRun::handleTriggerCommand(TriggerCommand command, DictationMode mode) {
    if (hotkeyMonitor_) hotkeyMonitor_->handleTriggerCommand(command, mode);
}

void DictationRun::handleHotkeyAction(const HotkeyAction& action) {
    std::visit(Overloaded{
                   [&](const hotkey_action::StartRecording& start) { beginDictation(start.mode); },
                   [&](const hotkey_action::SwitchMode& change) {
                       activeDictationMode_ = change.mode;
                       if (change.mode == DictationMode::english) services_.prewarm.prewarmPolisherIfNeeded();
                       if (!isProcessing_) host_.showRecordingMode(change.mode);
                   },
                   [&](const hotkey_action::FinishRecording& finish) {
                       activeDictationMode_ = DictationMode::normal;
                       finishDictation(finish.mode);
                   },
                   [&](const hotkey_action::CancelRecording& cancel) { cancelRecording(cancel.reason); },
                   [](const hotkey_action::None&) {},
               },
               action);
}

void DictationRun::cancelRecording(CancelReason reason) {
    const double elapsed =
        recordingStartedAt_
            ? std::max(0.0, secondsBetween(*recordingStartedAt_, services_.mainExecutor.now()))
            : 0.0;
    clearRecordingState();
    audioRecorder_.cancel();
    host_.updateStatusIcon(phase::Idle{});
    host_.showPhase(DictationMessages::forCancel(reason, elapsed));
}

void DictationRun::beginDictation(DictationMode mode) {
    if (services_.secureInput.isSecureEventInputEnabled()) {
        abandonRecordingState();
        host_.showPhase(errorPhase(std::string(DictationMessages::secureInputAtStart)));
        return;
    }
    if (host_.isSettingsWindowKey()) {
        abandonRecordingState();
        return;
    }
    if (isProcessing_) {
        abandonRecordingState();
        host_.showPhase(errorPhase(std::string(DictationMessages::stillProcessing)));
        return;
    }
    if (host_.isOtherEditionRunning() && services_.settings.triggerKey == TriggerKey::rightCommand) {
        abandonRecordingState();
        host_.showPhase(errorPhase(DictationMessages::otherEditionStoppedRecording()));
        return;
    }
    // Without a speech engine the whole utterance would be recorded for nothing.
    if (const std::optional<std::string> reason = services_.transcriber->unavailableReason()) {
        abandonRecordingState();
        host_.showPhase(errorPhase(*reason));
        return;
    }
    switch (services_.audioInput.authorizationStatus()) {
        case MicrophoneAuthorization::authorized: startRecording(mode); return;
        case MicrophoneAuthorization::denied:
        case MicrophoneAuthorization::restricted:
            abandonRecordingState();
            host_.showPhase(errorPhase(std::string(DictationMessages::microphoneDenied)));
            host_.openSettingsWindow(SettingsTab::permissions);
            return;
        case MicrophoneAuthorization::notDetermined:
            abandonRecordingState();
            // One question at a time: presses while the system asks record nothing either.
            if (permissionTask_.valid() && !permissionTask_.done()) return;
            permissionTask_ = spawn(services_.mainExecutor,
                                    requestMicrophonePermission(liveness_.ref(), services_.audioInput));
            return;
    }
}

Task<void> DictationRun::requestMicrophonePermission(LiveRef<DictationRun> liveness, AudioInput& input) {
    Task<bool> request = AudioRecorder::requestPermission(input);
    const bool granted = co_await std::move(request);
    DictationRun* self = liveness.get();
    if (!self) co_return;
    self->host_.microphoneAccessAnswered();
    if (granted) {
        self->host_.showPhase(donePhase(DictationMessages::microphoneGranted));
    } else {
        self->host_.showPhase(errorPhase(std::string(DictationMessages::microphoneRefused)));
        self->host_.openSettingsWindow(SettingsTab::permissions);
    }
}

void DictationRun::startRecording(DictationMode mode) {
    const bool playStartSound = services_.settings.playStartSound;
    activeDictationMode_ = mode;
    activeFocusContext_ = services_.pasteController->captureFocusContext();
    recordingStartedAt_ = services_.mainExecutor.now();
    host_.showPhase(phase::Recording{0.0, 0.0f, mode});
    if (mode == DictationMode::english) services_.prewarm.prewarmPolisherIfNeeded();
    try {
        audioRecorder_.startRecording(playStartSound ? startSoundIgnoredPeakSeconds : 0.0);
    } catch (...) {
        std::string message = describe(std::current_exception());
        // A folder that cannot be prepared comes as the system's (English) error: say in the
        // user's words that the recording did not start, with it as the detail.
        try {
            throw;
        } catch (const AudioRecorderError&) {
        } catch (const std::exception& error) {
            message = AudioRecorderError::failedToStart(error.what()).errorDescription();
        } catch (...) {
        }
        clearRecordingState();
        resetTrigger();
        host_.updateStatusIcon(phase::Idle{});
        host_.showPhase(errorPhase(message));
        return;
    }
    if (playStartSound) services_.startSound.play(mode);
    host_.updateStatusIcon(phase::Recording{0.0, 0.0f, mode});
}

void DictationRun::finishDictation(DictationMode mode) {
    std::optional<FocusContext> targetFocus = std::move(activeFocusContext_);
    const bool longEnoughForMessage =
        recordingStartedAt_ && secondsBetween(*recordingStartedAt_, services_.mainExecutor.now()) >=
                                   DictationMessages::silenceMessageSeconds;
    activeFocusContext_.reset();
    recordingStartedAt_.reset();

    if (isProcessing_) {
        audioRecorder_.cancel();
        return;
    }

    CapturedAudio captured;
    try {
        captured = audioRecorder_.stopAndCapture();
    } catch (const AudioRecorderError& error) {
        host_.updateStatusIcon(phase::Idle{});
        if (error.kind() == AudioRecorderError::Kind::silentAudio) {
            host_.showPhase(longEnoughForMessage
                                ? errorPhase(std::string(DictationMessages::noSpeechDetected))
                                : AppPhase{phase::Idle{}});
        } else {
            host_.showPhase(errorPhase(error.errorDescription()));
        }
        return;
    } catch (...) {
        host_.updateStatusIcon(phase::Idle{});
        host_.showPhase(errorPhase(describe(std::current_exception())));
        return;
    }

    isProcessing_ = true;
    clearFailedAudio();
    const AppSettings dictationSettings = services_.settings;
    showIconAndPhase(phase::Transcribing{mode});
    processingTask_ = processCapturedAudio(std::move(captured.fileURL), std::move(captured.data), mode,
                                           std::move(targetFocus), dictationSettings);
}

std::shared_ptr<const DictationPipeline> DictationRun::pipeline() {
    if (!pipeline_) {
        pipeline_ = std::make_shared<const DictationPipeline>(services_.transcriber, services_.polisher,
                                                              services_.tokenizer);
    }
    return pipeline_;
}

TaskHandle<void> DictationRun::processCapturedAudio(std::filesystem::path fileURL,
                                                    std::vector<std::uint8_t> audioData, DictationMode mode,
                                                    std::optional<FocusContext> targetFocus,
                                                    AppSettings settings) {
    ProcessingJob job{liveness_.ref(),           pipeline(),         services_.dictionaryStore, &fileWorkers_,
                      services_.pasteController, std::move(fileURL), std::move(audioData),      mode,
                      std::move(targetFocus),    std::move(settings)};
    return spawn(services_.mainExecutor, runProcessing(std::move(job)));
}

Task<void> DictationRun::announceStage(LiveRef<DictationRun> liveness, AppPhase phase) {
    if (DictationRun* self = showing(liveness)) self->showIconAndPhase(phase);
    co_return;
}

Task<void> DictationRun::runProcessing(ProcessingJob job) {
    if (showing(job.liveness)) {
        // Read on a worker: the file may be large, slow or on a network share. A dictionary that
        // cannot be read leaves the dictation without one (the settings window says why).
        std::vector<DictionaryEntry> entries;
        try {
            auto load = [store = job.dictionaryStore](const CancellationToken&) {
                return store->loadEntries();
            };
            std::vector<DictionaryEntry> loaded = co_await runOnWorker(*job.fileWorkers, std::move(load));
            entries = std::move(loaded);
        } catch (...) {
            entries.clear();
        }

        std::optional<DictationOutcome> outcome;
        std::exception_ptr failure;
        try {
            const LiveRef<DictationRun> weak = job.liveness;
            DictationPipeline::StageChange onStageChange = [weak](AppPhase phase) {
                return announceStage(weak, std::move(phase));
            };
            Task<DictationOutcome> run = job.pipeline->execute(job.fileURL, job.mode, job.settings,
                                                               std::move(entries), std::move(onStageChange));
            outcome = co_await std::move(run);
            co_await checkCancellation();
        } catch (...) {
            failure = std::current_exception();
        }

        if (failure) {
            if (DictationRun* self = showing(job.liveness)) self->finishProcessing(job, failure);
        } else if (DictationRun* self = showing(job.liveness)) {
            self->clearFailedAudio();
            Task<PasteResult> paste = job.pasteController->paste(
                outcome->finalText, job.settings.restoreClipboard, std::move(job.targetFocus));
            const PasteResult result = co_await std::move(paste);
            if (DictationRun* after = showing(job.liveness)) {
                if (result == PasteResult::cancelled) {
                    after->retainFailedAudio(std::move(job.audioData), job.mode);
                    after->host_.showPhase(errorPhase(std::string(DictationMessages::processingCancelled)));
                } else {
                    after->host_.dictationSucceeded(*outcome, job.mode);
                    after->host_.showPhase(
                        DictationMessages::forPasteResult(result, job.mode, outcome->wasPolished));
                }
            }
        }
    }

    std::error_code ignored;
    std::filesystem::remove(job.fileURL, ignored);
    if (DictationRun* self = job.liveness.get()) {
        self->isProcessing_ = false;
        self->processingTask_ = {};
        if (!self->terminated_) self->host_.updateStatusIcon(phase::Idle{});
    }
}

void DictationRun::finishProcessing(const ProcessingJob& job, const std::exception_ptr& failure) {
    if (isCancellation(failure)) {
        retainFailedAudio(job.audioData, job.mode);
        host_.showPhase(errorPhase(std::string(DictationMessages::processingCancelled)));
    } else if (isEmptyTranscript(failure)) {
        clearFailedAudio();
        host_.showPhase(errorPhase(std::string(DictationMessages::emptyTranscript)));
    } else {
        retainFailedAudio(job.audioData, job.mode);
        host_.showPhase(errorPhase(DictationMessages::retryableFailure(describe(failure))));
    }
}

void DictationRun::retryFailedAudio() {
    if (isProcessing_ || !failedAudioData_) return;
    std::filesystem::path file;
    try {
        file = AudioRecorder::writeTemporaryAudioFile(services_.temporaryDirectory, *failedAudioData_);
    } catch (...) {
        host_.showPhase(errorPhase(std::string(DictationMessages::retryPreparationFailedPrefix) +
                                   describe(std::current_exception())));
        return;
    }
    std::optional<FocusContext> targetFocus = services_.pasteController->captureFocusContext();
    const DictationMode mode = failedDictationMode_;
    isProcessing_ = true;
    std::vector<std::uint8_t> audio = std::move(*failedAudioData_);
    clearFailedAudio();
    const AppSettings dictationSettings = services_.settings;
    showIconAndPhase(phase::Transcribing{mode});
    processingTask_ = processCapturedAudio(std::move(file), std::move(audio), mode, std::move(targetFocus),
                                           dictationSettings);
}

void DictationRun::clearFailedAudioUnlessProcessing() {
    if (!isProcessing_) clearFailedAudio();
}

// ---- Recurring steps ----------------------------------------------------------------------

void DictationRun::resetTrigger() {
    if (hotkeyMonitor_) hotkeyMonitor_->resetTrigger();
}

void DictationRun::clearRecordingState() {
    activeDictationMode_ = DictationMode::normal;
    activeFocusContext_.reset();
    recordingStartedAt_.reset();
}

void DictationRun::abandonRecordingState() {
    clearRecordingState();
    resetTrigger();
}

void DictationRun::clearFailedAudio() {
    failedAudioData_.reset();
    failedDictationMode_ = DictationMode::normal;
}

void DictationRun::retainFailedAudio(std::vector<std::uint8_t> data, DictationMode mode) {
    failedAudioData_ = std::move(data);
    failedDictationMode_ = mode;
}

void DictationRun::showIconAndPhase(const AppPhase& phase) {
    host_.updateStatusIcon(phase);
    host_.showPhase(phase);
}

}  // namespace nupo
