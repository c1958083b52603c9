#include "app/shell/app_delegate.h"

#include <utility>

#include "app/shell/dictation_messages.h"

namespace nupo {

namespace {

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
      prewarmScheduler_(polisher_->prewarmHolder(), prewarmWorkers_, mainExecutor),
      startSoundPlayer_(ports.soundOutput),
      hudController_(mainExecutor, ports.hudPanels),
      speechModels_(*speechTranscriber_),
      statusMenu_(ports.statusBar, ports.clipboard),
      settingsWindow_(
          SettingsModelServices{mainExecutor, userDefaults, *dictionaryStore_, *polisher_, speechModels_,
                                ports.audioInput, ports.accessibility, ports.workspace, ports.systemSettings},
          ports.application, ports.settingsWindows),
      run_(
          DictationRun::Services{
              mainExecutor, ports.audioInput, ports.secureInput, ports.desktopEvents, settings_,
              startSoundPlayer_, prewarmScheduler_, dictionaryStore_,
              std::make_shared<PasteController>(mainExecutor, ports.clipboard, ports.primarySelection,
                                                ports.secureInput, ports.accessibility, ports.keySynthesizer),
              speechTranscriber_, polisher_, std::move(engines.tokenizer), locations_.temporaryDirectory},
          *this),
      liveness_(this) {
    enginesNotice_ = std::move(engines.launchNotice);
    const LiveRef<AppDelegate> weak = liveness_.ref();
    settingsWindow_.onSettingsChanged = [weak](const AppSettings& newSettings) {
        if (AppDelegate* self = weak.get()) self->applySettingsFromWindow(newSettings);
    };
    settingsWindow_.onPreviewStartSound = [weak] {
        if (AppDelegate* self = weak.get()) self->startSoundPlayer_.play(DictationMode::normal);
    };
}

AppDelegate::~AppDelegate() {
    // From here on every callback finds the delegate gone; the parts end their own tasks.
    liveness_.end();
}

// ---- Life cycle -------------------------------------------------------------------------

void AppDelegate::applicationDidFinishLaunching() {
    ports_.application.setActivationPolicy(ActivationPolicy::accessory);
    const bool recovered = run_.recoverInterruptedRecording();
    try {
        dictionaryStore_->ensureDefaultFileExists();
    } catch (...) {
        // The settings window and the dictation report a dictionary that cannot be read.
    }
    setupMainMenu();
    setupStatusBar();
    run_.start();
    hudController_.ensurePanel();

    const LiveRef<AppDelegate> weak = liveness_.ref();
    if (permissionsMissing()) {
        mainExecutor_.post([weak] {
            if (AppDelegate* self = weak.get()) self->openSettingsWindow(SettingsTab::permissions);
        });
    } else if (isOtherEditionRunning() && settings_.triggerKey == TriggerKey::rightCommand) {
        mainExecutor_.post([weak] {
            if (AppDelegate* self = weak.get()) {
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
    if (recovered && notice.empty()) {
        mainExecutor_.post([weak] {
            if (AppDelegate* self = weak.get()) {
                self->showPhase(donePhase(DictationMessages::interruptedRecordingKept));
            }
        });
    } else if (recovered) {
        notice += "\n" + std::string(DictationMessages::interruptedRecordingKept);
    }
    if (!notice.empty()) {
        mainExecutor_.post([weak, notice = std::move(notice)] {
            if (AppDelegate* self = weak.get()) self->showPhase(errorPhase(notice));
        });
    }
}

void AppDelegate::applicationWillTerminate() { run_.terminate(); }

// ---- What the dictation run asks ----------------------------------------------------------

void AppDelegate::microphoneAccessAnswered() {
    if (SettingsModel* model = settingsWindow_.model()) model->refreshQuickStatuses();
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
        if (AppDelegate* self = weak.get()) self->performMenuAction(item);
    });
}

void AppDelegate::setupStatusBar() {
    const LiveRef<AppDelegate> weak = liveness_.ref();
    statusMenu_.setUp(
        [weak](StatusMenuState& state) {
            AppDelegate* self = weak.get();
            if (!self) return;
            state.triggerKey = self->settings_.triggerKey;
            state.enablePolish = self->settings_.enablePolish;
            state.otherEditionRunning = self->isOtherEditionRunning();
            state.permissionsMissing = self->permissionsMissing();
            state.hasFailedAudio = self->run_.failedAudioData().has_value();
            state.failedDictationMode = self->run_.failedDictationMode();
            state.isProcessing = self->run_.isProcessing();
        },
        [weak](const MenuItem& item) {
            if (AppDelegate* self = weak.get()) self->performMenuAction(item);
        });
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

void AppDelegate::clearHistoryAndFailedAudioAction() {
    statusMenu_.clearHistory();
    run_.clearFailedAudioUnlessProcessing();
    showPhase(donePhase(DictationMessages::historyCleared));
}

void AppDelegate::togglePolishAction() {
    settings_.enablePolish = !settings_.enablePolish;
    settings_.save(userDefaults_);
    if (SettingsModel* model = settingsWindow_.model()) {
        AppSettings modelSettings = model->settings();
        modelSettings.enablePolish = settings_.enablePolish;
        model->setSettings(modelSettings);
    }
    showPhase(donePhase(settings_.enablePolish ? DictationMessages::polishTurnedOn
                                               : DictationMessages::polishTurnedOff));
}

void AppDelegate::copyHistoryItem(int tag) {
    if (statusMenu_.copyHistoryItem(tag)) showPhase(donePhase(DictationMessages::historyCopied));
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

void AppDelegate::openSettingsWindow(SettingsTab initialTab) { settingsWindow_.open(initialTab, settings_); }

void AppDelegate::applySettingsFromWindow(const AppSettings& newSettings) {
    const AppSettings previous = std::exchange(settings_, newSettings);
    run_.settingsDidChange(previous);
    if (auto observer = onSettingsChanged) observer(settings_);
}

}  // namespace nupo
