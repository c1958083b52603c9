#pragma once
// The state and the actions behind the settings window: a working copy of the settings written
// through on every change, the dictionary file edited as plain text (never overwriting an edit
// made elsewhere without a second, explicit save), quick adding of one term, the permission,
// speech-model and language-model states, model downloads, and the desktop places where the
// user grants what is missing.
//
// A main-thread object without any widget: the window reads the fields, writes the editable
// ones through their setters and calls the operations; it learns of every change of a
// published field through observe(). Every failure ends as a message in a field; nothing is
// thrown to the window. The asynchronous pieces run as tasks on the main executor that hold
// the model weakly: once it is gone they do nothing (and the destructor cancels them).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ports/accessibility.h"
#include "app/ports/audio_input.h"
#include "app/ports/registration.h"
#include "app/ports/system_settings.h"
#include "app/ports/workspace.h"
#include "app/settings/speech_model_service.h"
#include "core/async/executor.h"
#include "core/async/liveness.h"
#include "core/async/spawn.h"
#include "core/async/task.h"
#include "core/async/worker_pool.h"
#include "core/dictionary/dictionary_store.h"
#include "core/model/app_settings.h"
#include "core/model/instant.h"
#include "core/model/key_value_store.h"
#include "core/model/language_model_availability.h"
#include "core/model/speech_model_status.h"
#include "core/pipeline/text_polishing.h"

namespace nupo {

enum class SettingsTab : std::uint8_t { general, dictionary, permissions };

// The published fields, as observers are told of them. `hasUnsavedDictionaryChanges` is not a
// field of its own: it is told when the editor's text starts or stops differing from the file.
enum class SettingsModelField : std::uint8_t {
    selectedTab,
    settings,
    dictionaryRawText,
    quickTermInput,
    dictionaryEntryCount,
    dictionaryStatusMessage,
    dictionaryStatusIsError,
    micAuthorized,
    accessibilityAuthorized,
    speechStatus,
    aiAvailability,
    isCloudNupoRunning,
    isDownloadingSpeechModel,
    speechModelActionMessage,
    permissionsStatusMessage,
    hasUnsavedDictionaryChanges,
};

// What the model works with. All of it must outlive the model.
struct SettingsModelServices {
    Executor& mainExecutor;
    KeyValueStore& settingsStore;      // where AppSettings are saved
    DictionaryStore& dictionaryStore;  // shared with the dictation controller
    TextPolishing& polisher;           // asked for availability()
    SpeechModelService& speechModels;
    AudioInput& audioInput;
    Accessibility& accessibility;
    Workspace& workspace;
    SystemSettings& systemSettings;
};

class SettingsModel {
public:
    using Field = SettingsModelField;
    using Observer = std::function<void(SettingsModelField)>;

    static constexpr std::string_view otherEditionBundleIdentifier = "dev.nupo.app";
    static constexpr Duration permissionsRefreshInterval = std::chrono::milliseconds(1500);

    // Refreshes the quick statuses and starts the speech-model status query. The dictionary is
    // not read here: the owner calls reloadDictionary() or reloadDictionaryInBackground().
    SettingsModel(SettingsModelServices services, AppSettings settings, SettingsTab initialTab,
                  std::function<void(const AppSettings&)> onSettingsChanged,
                  std::function<void()> onPreviewStartSound);
    SettingsModel(const SettingsModel&) = delete;
    SettingsModel& operator=(const SettingsModel&) = delete;
    ~SettingsModel();

    // ---- Observation ---------------------------------------------------------------------

    // `observer` is called on the main thread after each change of a published field (a
    // setter that stores an equal value tells nobody). Keep the registration to keep
    // observing; it may outlive the model. Observers must not destroy the model.
    Registration observe(Observer observer);

    // ---- Published fields ------------------------------------------------------------------

    SettingsTab selectedTab() const noexcept { return selectedTab_; }
    void setSelectedTab(SettingsTab tab);
    // The window's controls write here, then call applySettingsChange().
    const AppSettings& settings() const noexcept { return settings_; }
    void setSettings(const AppSettings& settings);
    const std::string& dictionaryRawText() const noexcept { return dictionaryRawText_; }
    void setDictionaryRawText(std::string text);
    const std::string& quickTermInput() const noexcept { return quickTermInput_; }
    void setQuickTermInput(std::string text);
    std::size_t dictionaryEntryCount() const noexcept { return dictionaryEntryCount_; }
    const std::string& dictionaryStatusMessage() const noexcept { return dictionaryStatusMessage_; }
    bool dictionaryStatusIsError() const noexcept { return dictionaryStatusIsError_; }
    bool micAuthorized() const noexcept { return micAuthorized_; }
    bool accessibilityAuthorized() const noexcept { return accessibilityAuthorized_; }
    const SpeechModelStatus& speechStatus() const noexcept { return speechStatus_; }
    const LanguageModelAvailability& aiAvailability() const noexcept { return aiAvailability_; }
    bool isCloudNupoRunning() const noexcept { return isCloudNupoRunning_; }
    bool isDownloadingSpeechModel() const noexcept { return isDownloadingSpeechModel_; }
    const std::string& speechModelActionMessage() const noexcept { return speechModelActionMessage_; }
    // Why the last desktop place could not be opened or accessibility could not be switched
    // on; empty shows nothing. Shown on the permissions tab.
    const std::string& permissionsStatusMessage() const noexcept { return permissionsStatusMessage_; }

    // ---- Other state -----------------------------------------------------------------------

    // Set by the application delegate when it shows and closes the window.
    bool isWindowVisible() const noexcept { return isWindowVisible_; }
    void setWindowVisible(bool visible) noexcept { isWindowVisible_ = visible; }
    // The editor's text differs from the file's as last read or written ("（未保存）").
    bool hasUnsavedDictionaryChanges() const noexcept { return dictionaryRawText_ != loadedDictionaryText_; }
    // The quick-add input holds more than white space (the "追加" button is enabled).
    bool canAddQuickTerm() const;
    const std::string& loadedDictionaryText() const noexcept { return loadedDictionaryText_; }
    const std::optional<FileFingerprint>& loadedFileFingerprint() const noexcept {
        return loadedFileFingerprint_;
    }
    const std::optional<FileFingerprint>& confirmedOverwriteFingerprint() const noexcept {
        return confirmedOverwriteFingerprint_;
    }
    DictionaryStore& dictionaryStore() noexcept { return services_.dictionaryStore; }
    // "保存先: " of the dictionary tab.
    const std::filesystem::path& dictionaryFilePath() const noexcept {
        return services_.dictionaryStore.fileURL();
    }

    // ---- Operations ------------------------------------------------------------------------

    // Saves `settings` and hands them to onSettingsChanged. Nothing is validated here.
    void applySettingsChange();
    // Plays the start sound once ("試聴").
    void previewStartSound();

    // Reads the file into the editor; without `force` an editor with unsaved changes is left
    // alone.
    void reloadDictionary(bool force);
    // The same with the file read on a worker of `workers`, so that a slow or large file never
    // holds up the window; the editor fills when the read is back. The result is dropped when
    // meanwhile the editor was edited, saved or loaded again. `workers` must wait for its jobs
    // before the dictionary store goes.
    void reloadDictionaryInBackground(bool force, WorkerPool& workers);
    // A background read has not come back yet.
    bool isLoadingDictionary() const noexcept { return isLoadingDictionary_; }
    // Writes the editor's text; the first press after the file changed on disk only warns.
    void saveDictionary();
    // Appends the trimmed quick-add input as one line, saving unsaved editor text first.
    void addQuickTerm();
    // "エディタで開く" and "フォルダを表示": make sure the file exists, then open it with its
    // default application or show it in its folder. A failure shows in the dictionary message.
    void openDictionaryInEditor();
    void revealDictionaryInFolder();

    // Microphone, accessibility, language model and the other edition, synchronously.
    void refreshQuickStatuses();
    // The quick statuses now, the speech models asynchronously.
    void refreshAllStatuses();
    // Asks for the microphone when nobody has decided yet; otherwise opens the place where it
    // is granted (on Linux the desktop's sound settings).
    void requestMicrophonePermission();
    // The accessibility button: switches accessibility on (on Linux directly, over the
    // accessibility bus) and refreshes the quick statuses.
    void enableAccessibility();
    // ("ja-JP", "日本語") or ("en-US", "英語"). Ignored while a download runs.
    void downloadSpeechModel(std::string localeIdentifier, std::string label);
    // Opens the place where the local language model is set up.
    void openAppleIntelligenceSettings();

    // For the permissions tab while it is on screen: every 1.5 s, while the window is visible,
    // refreshes the quick statuses (the first time at once). Resetting the registration stops
    // it; so does destroying the model.
    Registration startPermissionsRefresh();

private:
    struct ObserverList;
    // The desktop places the model opens through SystemSettings.
    enum class DesktopPlace : std::uint8_t { microphone, accessibility, languageModel };

    static Task<void> refreshSpeechStatusTask(LiveRef<SettingsModel> liveness, SpeechModelService& service,
                                              std::uint64_t sequence);
    static Task<void> requestMicrophoneTask(LiveRef<SettingsModel> liveness, AudioInput& input);
    static Task<void> downloadTask(LiveRef<SettingsModel> liveness, SpeechModelService& service,
                                   std::string localeIdentifier, std::string label);
    static Task<void> systemSettingsTask(LiveRef<SettingsModel> liveness, SystemSettings& settings,
                                         DesktopPlace place);
    static Task<void> permissionsRefreshTask(LiveRef<SettingsModel> liveness);

    void startSpeechStatusRefresh();
    // The privacy places: the sound settings for the microphone, the accessibility switch.
    void openPrivacySettings(DesktopPlace anchor);
    void openDesktopPlace(DesktopPlace place);
    TaskHandle<void> start(Task<void> task);
    // Whether the file on disk is not the one the editor was loaded from.
    bool fileChangedOnDisk(const std::optional<FileFingerprint>& current) const;
    void markLoaded(std::string text);
    // What a read of the dictionary file found; taken on any thread.
    struct DictionaryRead {
        std::string text;
        std::size_t entryCount = 0;
        std::optional<FileFingerprint> fingerprint;
        bool migratedFromLegacy = false;
        std::optional<std::string> failure;
    };
    static DictionaryRead readDictionary(DictionaryStore& store);
    void dropPendingDictionaryRead();
    void applyDictionaryRead(DictionaryRead read);
    void markLoaded(std::string text, std::size_t entryCount, std::optional<FileFingerprint> fingerprint);
    static Task<void> reloadDictionaryTask(LiveRef<SettingsModel> liveness, WorkerPool& workers,
                                           DictionaryStore& store, std::uint64_t sequence);

    void notify(Field field);
    template <class T>
    void assign(T& member, T value, Field field);
    void setDictionaryStatus(bool isError, std::string message);
    void setLoadedDictionaryText(std::string text);
    void notifyIfUnsavedChanged(bool before);

    SettingsModelServices services_;
    std::function<void(const AppSettings&)> onSettingsChanged_;
    std::function<void()> onPreviewStartSound_;

    SettingsTab selectedTab_;
    AppSettings settings_;
    std::string dictionaryRawText_;
    std::string quickTermInput_;
    std::size_t dictionaryEntryCount_ = 0;
    std::string dictionaryStatusMessage_;
    bool dictionaryStatusIsError_ = false;
    bool micAuthorized_ = false;
    bool accessibilityAuthorized_ = false;
    SpeechModelStatus speechStatus_;
    LanguageModelAvailability aiAvailability_ = availability::ModelNotReady{};
    bool isCloudNupoRunning_ = false;
    bool isDownloadingSpeechModel_ = false;
    std::string speechModelActionMessage_;
    std::string permissionsStatusMessage_;

    bool isWindowVisible_ = true;
    std::string loadedDictionaryText_;
    std::optional<FileFingerprint> loadedFileFingerprint_;
    std::optional<FileFingerprint> confirmedOverwriteFingerprint_;
    // Counts the reads, writes and edits of the dictionary: a background read that comes back
    // after another one, a save or the user's typing is stale.
    std::uint64_t dictionaryReadSequence_ = 0;
    bool isLoadingDictionary_ = false;

    bool isRequestingMicrophone_ = false;
    // Speech-status queries may end out of order; only a newer one's answer replaces an older.
    std::uint64_t speechStatusQueriesStarted_ = 0;
    std::uint64_t speechStatusQueryShown_ = 0;

    std::shared_ptr<ObserverList> observers_;
    std::vector<TaskHandle<void>> tasks_;
    Liveness<SettingsModel> liveness_;
};

}  // namespace nupo
