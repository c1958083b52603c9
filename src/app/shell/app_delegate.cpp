#include "app/shell/app_delegate.h"

#include <chrono>
#include <exception>
#include <system_error>
#include <utility>
#include <variant>

#include "app/shell/dictation_messages.h"
#include "core/model/overloaded.h"
#include "core/model/uuid.h"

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

AppLocations AppLocations::forUser(const UserFolders& folders) {
    return AppLocations{folders.dictionaryFile(), folders.legacyNupoDictionaryFile(),
                        folders.temporaryDirectory};
}

AppDelegate::AppDelegate(Executor& mainExecutor, KeyValueStore& userDefaults, AppPorts ports,
                         AppEngines engines, AppLocations locations)
    : mainExecutor_(mainExecutor),
      userDefaults_(userDefaults),
      ports_(ports),
      locations_(std::move(locations)),
      settings_([&] {
          SettingsLoadReport report = AppSettings::loadReporting(userDefaults);
          settingsProblem_ = std::move(report.problem);
          return report.settings;
      }()),
      dictionaryStore_(
          std::make_shared<DictionaryStore>(locations_.dictionaryFile, locations_.legacyDictionaryFile)),
      speechTranscriber_(std::make_shared<LocalSpeechTranscriber>(engines.speechRecognizer)),
      polisher_(std::make_shared<LocalModelPolisher>(engines.languageModel)),
      tokenizer_(std::move(engines.tokenizer)),
      prewarmScheduler_(polisher_->prewarmHolder(), prewarmWorkers_, mainExecutor),
      audioRecorder_(mainExecutor, ports.audioInput, locations_.temporaryDirectory),
      startSoundPlayer_(ports.soundOutput),
      hudController_(mainExecutor, ports.hudPanels),
      pasteController_(std::make_shared<PasteController>(mainExecutor, ports.clipboard,
                                                         ports.primarySelection, ports.secureInput,
                                                         ports.accessibility, ports.keySynthesizer)),
      speechModels_(*speechTranscriber_),
      liveness_(this) {
    enginesNotice_ = std::move(engines.launchNotice);
}

AppDelegate::~AppDelegate() {
    // From here on every callback and task finds the delegate gone.
    liveness_.end();
    processingTask_.cancel();
    permissionTask_.cancel();
    if (hotkeyMonitor_) hotkeyMonitor_->stop();
    settingsWindow_.reset();
    audioRecorder_.onMeterUpdate = nullptr;
    audioRecorder_.onUnexpectedStop = nullptr;
    audioRecorder_.onMaxDurationReached = nullptr;
}

AppDelegate* AppDelegate::alive(const LiveRef<AppDelegate>& liveness) { return liveness.get(); }

AppDelegate* AppDelegate::showing(const LiveRef<AppDelegate>& liveness) {
    AppDelegate* self = alive(liveness);
    return self && !self->terminated_ ? self : nullptr;
}

// ---- Life cycle -------------------------------------------------------------------------

void AppDelegate::applicationDidFinishLaunching() {
    ports_.application.setActivationPolicy(ActivationPolicy::accessory);
    AudioRecorder::cleanupOrphanedFiles(locations_.temporaryDirectory);
    try {
        dictionaryStore_->ensureDefaultFileExists();
    } catch (...) {
        // The settings window and the dictation report a dictionary that cannot be read.
    }
    setupMainMenu();
    setupStatusBar();
    setupRecorderCallbacks();
    setupHotkeyMonitor();
    hudController_.ensurePanel();

    const LiveRef<AppDelegate> weak = liveness_.ref();
    if (permissionsMissing()) {
        mainExecutor_.post([weak] {
            if (AppDelegate* self = alive(weak)) self->openSettingsWindow(SettingsTab::permissions);
        });
    } else if (isOtherEditionRunning() && settings_.triggerKey == TriggerKey::rightCommand) {
        mainExecutor_.post([weak] {
            if (AppDelegate* self = alive(weak)) {
                self->showPhase(errorPhase(DictationMessages::otherEditionRunningAtLaunch()));
            }
        });
    }
    // Settings that could not be read were kept aside; the user hears of it once, here (both
    // notices in one message when the engines' record was unreadable too).
    std::string notice;
    if (settingsProblem_) notice = settingsProblem_->notice();
    if (enginesNotice_) notice += notice.empty() ? *enginesNotice_ : "\n" + *enginesNotice_;
    settingsProblem_.reset();
    enginesNotice_.reset();
    if (!notice.empty()) {
        mainExecutor_.post([weak, notice = std::move(notice)] {
            if (AppDelegate* self = alive(weak)) self->showPhase(errorPhase(notice));
        });
    }
}

void AppDelegate::applicationWillTerminate() {
    terminated_ = true;
    processingTask_.cancel();
    processingTask_ = {};
    // The user's clipboard comes back now: a restore still waiting for its 1.2 s would never run.
    pasteController_->restorePendingNow();
    if (hotkeyMonitor_) hotkeyMonitor_->stop();
    audioRecorder_.cancel();
    AudioRecorder::cleanupOrphanedFiles(locations_.temporaryDirectory);
    activeDictationMode_ = DictationMode::normal;
    activeFocusContext_.reset();
    recordingStartedAt_.reset();
    clearFailedAudio();
}

void AppDelegate::setupRecorderCallbacks() {
    const LiveRef<AppDelegate> weak = liveness_.ref();
    audioRecorder_.onMeterUpdate = [weak](double elapsed, float level) {
        if (AppDelegate* self = alive(weak)) self->handleMeterUpdate(elapsed, level);
    };
    audioRecorder_.onUnexpectedStop = [weak](std::string message) {
        if (AppDelegate* self = alive(weak)) self->handleUnexpectedStop(message);
    };
    audioRecorder_.onMaxDurationReached = [weak] {
        if (AppDelegate* self = alive(weak)) self->handleMaxDurationReached();
    };
}

void AppDelegate::setupHotkeyMonitor() {
    hotkeyMonitor_ = std::make_unique<GlobalHotkeyMonitor>(
        mainExecutor_, ports_.desktopEvents, settings_.triggerKey, settings_.minRecordingSeconds);
    const LiveRef<AppDelegate> weak = liveness_.ref();
    hotkeyMonitor_->onAction = [weak](const HotkeyAction& action) {
        if (AppDelegate* self = alive(weak)) self->handleHotkeyAction(action);
    };
    hotkeyMonitor_->onEscapeWhileIdle = [weak] {
        AppDelegate* self = alive(weak);
        if (self && self->isProcessing_) self->processingTask_.cancel();
    };
    hotkeyMonitor_->start();
}

// ---- Recorder callbacks -------------------------------------------------------------------

void AppDelegate::handleMeterUpdate(double elapsed, float level) {
    if (ports_.secureInput.isSecureEventInputEnabled()) {
        resetTrigger();
        audioRecorder_.cancel();
        clearRecordingState();
        updateStatusIcon(phase::Idle{});
        showPhase(errorPhase(std::string(DictationMessages::secureInputDuringRecording)));
        return;
    }
    showPhase(phase::Recording{elapsed, level, activeDictationMode_});
}

void AppDelegate::handleUnexpectedStop(const std::string& message) {
    resetTrigger();
    clearRecordingState();
    updateStatusIcon(phase::Idle{});
    showPhase(errorPhase(message));
}

void AppDelegate::handleMaxDurationReached() {
    resetTrigger();
    const DictationMode mode = activeDictationMode_;
    activeDictationMode_ = DictationMode::normal;
    finishDictation(mode);
}

// ---- Dictation ----------------------------------------------------------------------------

void AppDelegate::handleHotkeyAction(const HotkeyAction& action) {
    std::visit(Overloaded{
                   [&](const hotkey_action::StartRecording& start) { beginDictation(start.mode); },
                   [&](const hotkey_action::SwitchMode& change) {
                       activeDictationMode_ = change.mode;
                       if (change.mode == DictationMode::english) prewarmPolisherIfNeeded();
                       if (!isProcessing_) hudController_.updateRecordingMode(change.mode);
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

void AppDelegate::cancelRecording(CancelReason reason) {
    const double elapsed =
        recordingStartedAt_ ? std::max(0.0, secondsBetween(*recordingStartedAt_, mainExecutor_.now())) : 0.0;
    clearRecordingState();
    audioRecorder_.cancel();
    updateStatusIcon(phase::Idle{});
    showPhase(DictationMessages::forCancel(reason, elapsed));
}

void AppDelegate::beginDictation(DictationMode mode) {
    if (ports_.secureInput.isSecureEventInputEnabled()) {
        abandonRecordingState();
        showPhase(errorPhase(std::string(DictationMessages::secureInputAtStart)));
        return;
    }
    if (settingsWindow_ && settingsWindow_->isVisible() && settingsWindow_->isKeyWindow()) {
        abandonRecordingState();
        return;
    }
    if (isProcessing_) {
        abandonRecordingState();
        showPhase(errorPhase(std::string(DictationMessages::stillProcessing)));
        return;
    }
    if (isOtherEditionRunning() && settings_.triggerKey == TriggerKey::rightCommand) {
        abandonRecordingState();
        showPhase(errorPhase(DictationMessages::otherEditionStoppedRecording()));
        return;
    }
    switch (ports_.audioInput.authorizationStatus()) {
        case MicrophoneAuthorization::authorized: startRecording(mode); return;
        case MicrophoneAuthorization::denied:
        case MicrophoneAuthorization::restricted:
            abandonRecordingState();
            showPhase(errorPhase(std::string(DictationMessages::microphoneDenied)));
            openSettingsWindow(SettingsTab::permissions);
            return;
        case MicrophoneAuthorization::notDetermined:
            abandonRecordingState();
            // One question at a time: presses while the system asks record nothing either.
            if (permissionTask_.valid() && !permissionTask_.done()) return;
            permissionTask_ =
                spawn(mainExecutor_, requestMicrophonePermission(liveness_.ref(), ports_.audioInput));
            return;
    }
}

Task<void> AppDelegate::requestMicrophonePermission(LiveRef<AppDelegate> liveness, AudioInput& input) {
    Task<bool> request = AudioRecorder::requestPermission(input);
    const bool granted = co_await std::move(request);
    AppDelegate* self = alive(liveness);
    if (!self) co_return;
    if (self->settingsModel_) self->settingsModel_->refreshQuickStatuses();
    if (granted) {
        self->showPhase(donePhase(DictationMessages::microphoneGranted));
    } else {
        self->showPhase(errorPhase(std::string(DictationMessages::microphoneRefused)));
        self->openSettingsWindow(SettingsTab::permissions);
    }
}

void AppDelegate::startRecording(DictationMode mode) {
    activeDictationMode_ = mode;
    activeFocusContext_ = pasteController_->captureFocusContext();
    recordingStartedAt_ = mainExecutor_.now();
    showPhase(phase::Recording{0.0, 0.0f, mode});
    if (mode == DictationMode::english) prewarmPolisherIfNeeded();
    try {
        audioRecorder_.startRecording(settings_.playStartSound ? startSoundIgnoredPeakSeconds : 0.0);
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
        updateStatusIcon(phase::Idle{});
        showPhase(errorPhase(message));
        return;
    }
    if (settings_.playStartSound) startSoundPlayer_.play(mode);
    updateStatusIcon(phase::Recording{0.0, 0.0f, mode});
}

void AppDelegate::finishDictation(DictationMode mode) {
    std::optional<FocusContext> targetFocus = std::move(activeFocusContext_);
    const bool longEnoughForMessage =
        recordingStartedAt_ &&
        secondsBetween(*recordingStartedAt_, mainExecutor_.now()) >= DictationMessages::silenceMessageSeconds;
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
        updateStatusIcon(phase::Idle{});
        if (error.kind() == AudioRecorderError::Kind::silentAudio) {
            showPhase(longEnoughForMessage ? errorPhase(std::string(DictationMessages::noSpeechDetected))
                                           : AppPhase{phase::Idle{}});
        } else {
            showPhase(errorPhase(error.errorDescription()));
        }
        return;
    } catch (...) {
        updateStatusIcon(phase::Idle{});
        showPhase(errorPhase(describe(std::current_exception())));
        return;
    }

    isProcessing_ = true;
    clearFailedAudio();
    const AppSettings dictationSettings = settings_;
    showIconAndPhase(phase::Transcribing{mode});
    processingTask_ = processCapturedAudio(std::move(captured.fileURL), std::move(captured.data), mode,
                                           std::move(targetFocus), dictationSettings);
}

std::shared_ptr<const DictationPipeline> AppDelegate::pipeline() {
    if (!pipeline_) {
        pipeline_ =
            std::make_shared<const DictationPipeline>(std::shared_ptr<SpeechTranscribing>(speechTranscriber_),
                                                      std::shared_ptr<TextPolishing>(polisher_), tokenizer_);
    }
    return pipeline_;
}

TaskHandle<void> AppDelegate::processCapturedAudio(std::filesystem::path fileURL,
                                                   std::vector<std::uint8_t> audioData, DictationMode mode,
                                                   std::optional<FocusContext> targetFocus,
                                                   AppSettings settings) {
    ProcessingJob job{
        liveness_.ref(),      pipeline(), dictionaryStore_,       pasteController_,   std::move(fileURL),
        std::move(audioData), mode,       std::move(targetFocus), std::move(settings)};
    return spawn(mainExecutor_, runProcessing(std::move(job)));
}

Task<void> AppDelegate::announceStage(LiveRef<AppDelegate> liveness, AppPhase phase) {
    if (AppDelegate* self = showing(liveness)) self->showIconAndPhase(phase);
    co_return;
}

Task<void> AppDelegate::runProcessing(ProcessingJob job) {
    if (showing(job.liveness)) {
        std::vector<DictionaryEntry> entries;
        try {
            entries = job.dictionaryStore->loadEntries();
        } catch (...) {
            entries.clear();
        }

        std::optional<DictationOutcome> outcome;
        std::exception_ptr failure;
        try {
            const LiveRef<AppDelegate> weak = job.liveness;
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
            if (AppDelegate* self = showing(job.liveness)) self->finishProcessing(job, failure);
        } else if (AppDelegate* self = showing(job.liveness)) {
            self->clearFailedAudio();
            Task<PasteResult> paste = job.pasteController->paste(
                outcome->finalText, job.settings.restoreClipboard, std::move(job.targetFocus));
            const PasteResult result = co_await std::move(paste);
            if (AppDelegate* after = showing(job.liveness)) {
                if (result == PasteResult::cancelled) {
                    after->retainFailedAudio(std::move(job.audioData), job.mode);
                    after->showPhase(errorPhase(std::string(DictationMessages::processingCancelled)));
                } else {
                    after->addHistoryItem(*outcome, job.mode);
                    after->showPhase(
                        DictationMessages::forPasteResult(result, job.mode, outcome->wasPolished));
                }
            }
        }
    }

    std::error_code ignored;
    std::filesystem::remove(job.fileURL, ignored);
    if (AppDelegate* self = alive(job.liveness)) {
        self->isProcessing_ = false;
        self->processingTask_ = {};
        if (!self->terminated_) self->updateStatusIcon(phase::Idle{});
    }
}

void AppDelegate::finishProcessing(const ProcessingJob& job, const std::exception_ptr& failure) {
    if (isCancellation(failure)) {
        retainFailedAudio(job.audioData, job.mode);
        showPhase(errorPhase(std::string(DictationMessages::processingCancelled)));
    } else if (isEmptyTranscript(failure)) {
        clearFailedAudio();
        showPhase(errorPhase(std::string(DictationMessages::emptyTranscript)));
    } else {
        retainFailedAudio(job.audioData, job.mode);
        showPhase(errorPhase(DictationMessages::retryableFailure(describe(failure))));
    }
}

void AppDelegate::addHistoryItem(const DictationOutcome& outcome, DictationMode mode) {
    HistoryItem item;
    item.id = Uuid::random();
    item.timestamp = std::chrono::system_clock::now();
    item.rawText = outcome.rawText;
    item.finalText = outcome.finalText;
    item.wasPolished = outcome.wasPolished;
    item.mode = mode;
    history_.insert(history_.begin(), std::move(item));
    if (history_.size() > historyLimit) history_.resize(historyLimit);
}

void AppDelegate::prewarmPolisherIfNeeded() { prewarmScheduler_.prewarmPolisherIfNeeded(); }

// ---- Recurring steps ----------------------------------------------------------------------

void AppDelegate::resetTrigger() {
    if (hotkeyMonitor_) hotkeyMonitor_->resetTrigger();
}

void AppDelegate::clearRecordingState() {
    activeDictationMode_ = DictationMode::normal;
    activeFocusContext_.reset();
    recordingStartedAt_.reset();
}

void AppDelegate::abandonRecordingState() {
    clearRecordingState();
    resetTrigger();
}

void AppDelegate::clearFailedAudio() {
    failedAudioData_.reset();
    failedDictationMode_ = DictationMode::normal;
}

void AppDelegate::retainFailedAudio(std::vector<std::uint8_t> data, DictationMode mode) {
    failedAudioData_ = std::move(data);
    failedDictationMode_ = mode;
}

void AppDelegate::showPhase(const AppPhase& phase) { hudController_.update(phase); }

void AppDelegate::showIconAndPhase(const AppPhase& phase) {
    updateStatusIcon(phase);
    showPhase(phase);
}

bool AppDelegate::isOtherEditionRunning() {
    return ports_.workspace.runningApplicationCount(otherEditionBundleIdentifier) > 0;
}

bool AppDelegate::permissionsMissing() {
    return ports_.audioInput.authorizationStatus() != MicrophoneAuthorization::authorized ||
           !ports_.accessibility.isProcessTrusted();
}

// ---- Status icon and menus ----------------------------------------------------------------

void AppDelegate::setupMainMenu() {
    const LiveRef<AppDelegate> weak = liveness_.ref();
    ports_.application.setMainMenu(MainMenu::buildItems(), [weak](const MenuItem& item) {
        if (AppDelegate* self = alive(weak)) self->performMenuAction(item);
    });
}

void AppDelegate::setupStatusBar() {
    statusItem_ = ports_.statusBar.makeStatusItem();
    if (!statusItem_) return;
    updateStatusIcon(phase::Idle{});
    statusItem_->setMenu({});
    const LiveRef<AppDelegate> weak = liveness_.ref();
    statusItem_->setMenuNeedsUpdate([weak] {
        if (AppDelegate* self = alive(weak)) self->menuNeedsUpdate();
    });
    statusItem_->setItemChosen([weak](const MenuItem& item) {
        if (AppDelegate* self = alive(weak)) self->performMenuAction(item);
    });
}

void AppDelegate::updateStatusIcon(const AppPhase& phase) {
    if (statusItem_) statusItem_->setImage(StatusMenu::imageFor(phase));
}

StatusMenuState AppDelegate::statusMenuState() {
    StatusMenuState state;
    state.triggerKey = settings_.triggerKey;
    state.enablePolish = settings_.enablePolish;
    state.otherEditionRunning = isOtherEditionRunning();
    state.permissionsMissing = permissionsMissing();
    state.hasFailedAudio = failedAudioData_.has_value();
    state.failedDictationMode = failedDictationMode_;
    state.isProcessing = isProcessing_;
    state.historyTexts.reserve(history_.size());
    for (const HistoryItem& item : history_) state.historyTexts.push_back(item.finalText);
    return state;
}

void AppDelegate::menuNeedsUpdate() {
    if (statusItem_) statusItem_->setMenu(StatusMenu::buildItems(statusMenuState()));
}

void AppDelegate::performMenuAction(const MenuItem& item) {
    switch (item.action) {
        case MenuAction::retryFailedAudio: retryFailedAudioAction(); return;
        case MenuAction::clearHistoryAndFailedAudio: clearHistoryAndFailedAudioAction(); return;
        case MenuAction::togglePolish: togglePolishAction(); return;
        case MenuAction::copyHistoryItem: copyHistoryItem(item.tag); return;
        case MenuAction::openSettings: openSettingsAction(); return;
        case MenuAction::openPermissions: openPermissionsAction(); return;
        case MenuAction::openDictionary: openDictionaryAction(); return;
        case MenuAction::quit: quitAction(); return;
        default: return;  // standard actions belong to the focused window
    }
}

void AppDelegate::retryFailedAudioAction() {
    if (isProcessing_ || !failedAudioData_) return;
    std::filesystem::path file;
    try {
        file = AudioRecorder::writeTemporaryAudioFile(locations_.temporaryDirectory, *failedAudioData_);
    } catch (...) {
        showPhase(errorPhase(std::string(DictationMessages::retryPreparationFailedPrefix) +
                             describe(std::current_exception())));
        return;
    }
    std::optional<FocusContext> targetFocus = pasteController_->captureFocusContext();
    const DictationMode mode = failedDictationMode_;
    isProcessing_ = true;
    std::vector<std::uint8_t> audio = std::move(*failedAudioData_);
    clearFailedAudio();
    const AppSettings dictationSettings = settings_;
    showIconAndPhase(phase::Transcribing{mode});
    processingTask_ = processCapturedAudio(std::move(file), std::move(audio), mode, std::move(targetFocus),
                                           dictationSettings);
}

void AppDelegate::clearHistoryAndFailedAudioAction() {
    history_.clear();
    if (!isProcessing_) clearFailedAudio();
    showPhase(donePhase(DictationMessages::historyCleared));
}

void AppDelegate::togglePolishAction() {
    settings_.enablePolish = !settings_.enablePolish;
    settings_.save(userDefaults_);
    if (settingsModel_) {
        AppSettings modelSettings = settingsModel_->settings();
        modelSettings.enablePolish = settings_.enablePolish;
        settingsModel_->setSettings(modelSettings);
    }
    showPhase(donePhase(settings_.enablePolish ? DictationMessages::polishTurnedOn
                                               : DictationMessages::polishTurnedOff));
}

void AppDelegate::copyHistoryItem(int tag) {
    if (tag < 0 || static_cast<std::size_t>(tag) >= history_.size()) return;
    (void)ClipboardSnapshotter::writeCurrentHostOnlyString(history_[static_cast<std::size_t>(tag)].finalText,
                                                           ports_.clipboard);
    showPhase(donePhase(DictationMessages::historyCopied));
}

void AppDelegate::openSettingsAction() { openSettingsWindow(SettingsTab::general); }
void AppDelegate::openPermissionsAction() { openSettingsWindow(SettingsTab::permissions); }

void AppDelegate::openDictionaryAction() {
    try {
        dictionaryStore_->ensureDefaultFileExists();
    } catch (...) {
        // Opening still shows the user where the file belongs.
    }
    if (!ports_.workspace.openFile(dictionaryStore_->fileURL())) {
        showPhase(errorPhase(DictationMessages::dictionaryOpenFailed(dictionaryStore_->fileURL().string())));
    }
}

void AppDelegate::quitAction() { ports_.application.terminate(); }

// ---- Settings window ----------------------------------------------------------------------

void AppDelegate::openSettingsWindow(SettingsTab initialTab) {
    if (settingsWindow_) {
        if (settingsModel_) {
            settingsModel_->setWindowVisible(true);
            settingsModel_->setSettings(settings_);
            settingsModel_->setSelectedTab(initialTab);
            settingsModel_->refreshAllStatuses();
            settingsModel_->reloadDictionary(false);
        }
        activateSettingsWindow();
        return;
    }

    const LiveRef<AppDelegate> weak = liveness_.ref();
    SettingsModelServices services{mainExecutor_,        userDefaults_,    *dictionaryStore_,
                                   *polisher_,           speechModels_,    ports_.audioInput,
                                   ports_.accessibility, ports_.workspace, ports_.systemSettings};
    settingsModel_ = std::make_unique<SettingsModel>(
        services, settings_, initialTab,
        [weak](const AppSettings& newSettings) {
            if (AppDelegate* self = alive(weak)) self->applySettingsFromWindow(newSettings);
        },
        [weak] {
            if (AppDelegate* self = alive(weak)) self->startSoundPlayer_.play(DictationMode::normal);
        });
    settingsModel_->setWindowVisible(true);
    settingsModel_->reloadDictionary(true);
    settingsModel_->refreshAllStatuses();

    SettingsWindowStyle style;
    style.title = std::string(settingsWindowTitle);
    settingsWindow_ = ports_.settingsWindows.makeSettingsWindow(*settingsModel_, style);
    settingsWindow_->setWindowWillClose([weak] {
        if (AppDelegate* self = alive(weak)) self->windowWillClose();
    });
    settingsWindow_->center();
    activateSettingsWindow();
}

void AppDelegate::activateSettingsWindow() {
    ports_.application.setActivationPolicy(ActivationPolicy::regular);
    ports_.application.activateIgnoringOtherApps();
    settingsWindow_->makeKeyAndOrderFront();
    const LiveRef<AppDelegate> weak = liveness_.ref();
    mainExecutor_.postAfter(settingsWindowReactivationDelay, [weak] {
        AppDelegate* self = alive(weak);
        if (!self || !self->settingsWindow_ || !self->settingsWindow_->isVisible()) return;
        self->ports_.application.activateIgnoringOtherApps();
        self->settingsWindow_->makeKeyAndOrderFront();
    });
}

void AppDelegate::windowWillClose() {
    if (settingsModel_) settingsModel_->setWindowVisible(false);
    ports_.application.setActivationPolicy(ActivationPolicy::accessory);
}

void AppDelegate::applySettingsFromWindow(const AppSettings& newSettings) {
    const bool triggerChanged = newSettings.triggerKey != settings_.triggerKey ||
                                newSettings.minRecordingSeconds != settings_.minRecordingSeconds;
    settings_ = newSettings;
    // The monitor forgets a recording whose trigger changed; the recording itself must end
    // too, or it would run on unseen until the time limit.
    if (triggerChanged && isRecording()) {
        audioRecorder_.cancel();
        clearRecordingState();
        updateStatusIcon(phase::Idle{});
        showPhase(phase::Idle{});
    }
    if (hotkeyMonitor_) hotkeyMonitor_->update(newSettings.triggerKey, newSettings.minRecordingSeconds);
}

}  // namespace nupo
