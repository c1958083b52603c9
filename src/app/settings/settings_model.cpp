#include "app/settings/settings_model.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "app/recorder/audio_recorder.h"
#include "core/async/cancellation.h"
#include "core/async/sleep.h"
#include "core/text/text.h"

namespace nupo {

namespace {

const std::string maxTermsText = std::to_string(DictionaryStore::maxTerms);

std::string describe(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "不明なエラー";
    }
}

std::string describeCurrent() { return describe(std::current_exception()); }

}  // namespace

struct SettingsModel::ObserverList {
    std::uint64_t lastId = 0;
    std::vector<std::pair<std::uint64_t, std::shared_ptr<Observer>>> entries;

    bool contains(std::uint64_t id) const {
        return std::any_of(entries.begin(), entries.end(),
                           [id](const auto& entry) { return entry.first == id; });
    }
};

SettingsModel::SettingsModel(SettingsModelServices services, AppSettings settings, SettingsTab initialTab,
                             std::function<void(const AppSettings&)> onSettingsChanged,
                             std::function<void()> onPreviewStartSound)
    : services_(services),
      onSettingsChanged_(std::move(onSettingsChanged)),
      onPreviewStartSound_(std::move(onPreviewStartSound)),
      selectedTab_(initialTab),
      settings_(settings),
      observers_(std::make_shared<ObserverList>()),
      liveness_(this) {
    refreshQuickStatuses();
    startSpeechStatusRefresh();
}

SettingsModel::~SettingsModel() {
    // Tasks that resume later find the model gone; those that honour cancellation end now.
    liveness_.end();
    for (const auto& task : tasks_) task.cancel();
}

// ---- Observation ------------------------------------------------------------------------------

Registration SettingsModel::observe(Observer observer) {
    const std::uint64_t id = ++observers_->lastId;
    observers_->entries.emplace_back(id, std::make_shared<Observer>(std::move(observer)));
    return Registration([list = std::weak_ptr<ObserverList>(observers_), id] {
        if (auto observers = list.lock()) {
            std::erase_if(observers->entries, [id](const auto& entry) { return entry.first == id; });
        }
    });
}

void SettingsModel::notify(Field field) {
    // Observers may register or unregister others while being told; one removed meanwhile is
    // not called any more.
    const std::shared_ptr<ObserverList> list = observers_;
    const auto snapshot = list->entries;
    for (const auto& [id, observer] : snapshot) {
        if (list->contains(id)) (*observer)(field);
    }
}

template <class T>
void SettingsModel::assign(T& member, T value, Field field) {
    if (member == value) return;
    member = std::move(value);
    notify(field);
}

void SettingsModel::notifyIfUnsavedChanged(bool before) {
    if (hasUnsavedDictionaryChanges() != before) notify(Field::hasUnsavedDictionaryChanges);
}

// ---- Published fields -------------------------------------------------------------------------

void SettingsModel::setSelectedTab(SettingsTab tab) { assign(selectedTab_, tab, Field::selectedTab); }

void SettingsModel::setSettings(const AppSettings& settings) { assign(settings_, settings, Field::settings); }

void SettingsModel::setDictionaryRawText(std::string text) {
    if (text == dictionaryRawText_) return;
    // The user's typing wins over a read still on its way.
    dropPendingDictionaryRead();
    const bool before = hasUnsavedDictionaryChanges();
    assign(dictionaryRawText_, std::move(text), Field::dictionaryRawText);
    notifyIfUnsavedChanged(before);
}

void SettingsModel::setQuickTermInput(std::string text) {
    assign(quickTermInput_, std::move(text), Field::quickTermInput);
}

bool SettingsModel::canAddQuickTerm() const { return !text::trimView(quickTermInput_).empty(); }

void SettingsModel::setDictionaryStatus(bool isError, std::string message) {
    assign(dictionaryStatusIsError_, isError, Field::dictionaryStatusIsError);
    assign(dictionaryStatusMessage_, std::move(message), Field::dictionaryStatusMessage);
}

void SettingsModel::setLoadedDictionaryText(std::string text) {
    const bool before = hasUnsavedDictionaryChanges();
    loadedDictionaryText_ = std::move(text);
    notifyIfUnsavedChanged(before);
}

// ---- Settings ---------------------------------------------------------------------------------

void SettingsModel::applySettingsChange() {
    settings_.save(services_.settingsStore);
    if (onSettingsChanged_) onSettingsChanged_(settings_);
}

void SettingsModel::previewStartSound() {
    if (onPreviewStartSound_) onPreviewStartSound_();
}

// ---- Dictionary -------------------------------------------------------------------------------

bool SettingsModel::fileChangedOnDisk(const std::optional<FileFingerprint>& current) const {
    // A file that the editor never managed to load (unreadable, not UTF-8) counts as changed
    // too: saving over it at the first press would replace text the user has never seen.
    return current && (!loadedFileFingerprint_ || *loadedFileFingerprint_ != *current);
}

void SettingsModel::markLoaded(std::string text) {
    const std::size_t count = DictionaryStore::parse(text).size();
    markLoaded(std::move(text), count, services_.dictionaryStore.currentFileFingerprint());
}

void SettingsModel::dropPendingDictionaryRead() {
    ++dictionaryReadSequence_;
    isLoadingDictionary_ = false;
}

void SettingsModel::markLoaded(std::string text, std::size_t entryCount,
                               std::optional<FileFingerprint> fingerprint) {
    dropPendingDictionaryRead();
    const bool before = hasUnsavedDictionaryChanges();
    // The loaded text first, so that observers of the editor's text see no unsaved changes.
    loadedDictionaryText_ = text;
    assign(dictionaryRawText_, std::move(text), Field::dictionaryRawText);
    loadedFileFingerprint_ = std::move(fingerprint);
    confirmedOverwriteFingerprint_.reset();
    assign(dictionaryEntryCount_, entryCount, Field::dictionaryEntryCount);
    notifyIfUnsavedChanged(before);
}

SettingsModel::DictionaryRead SettingsModel::readDictionary(DictionaryStore& store) {
    DictionaryRead read;
    try {
        read.text = store.readRawText();
    } catch (...) {
        read.failure = "辞書の読み込みに失敗しました: " + describeCurrent();
        return read;
    }
    read.entryCount = DictionaryStore::parse(read.text).size();
    read.fingerprint = store.currentFileFingerprint();
    read.migratedFromLegacy = store.migratedFromLegacy();
    return read;
}

void SettingsModel::applyDictionaryRead(DictionaryRead read) {
    if (read.failure) {
        dropPendingDictionaryRead();
        setDictionaryStatus(true, std::move(*read.failure));
        return;
    }
    markLoaded(std::move(read.text), read.entryCount, std::move(read.fingerprint));
    if (read.migratedFromLegacy && dictionaryStatusMessage_.empty()) {
        setDictionaryStatus(false, "既存の辞書を引き継ぎました。");
    }
}

void SettingsModel::reloadDictionary(bool force) {
    if (!force && hasUnsavedDictionaryChanges()) return;
    applyDictionaryRead(readDictionary(services_.dictionaryStore));
}

void SettingsModel::reloadDictionaryInBackground(bool force, WorkerPool& workers) {
    if (!force && hasUnsavedDictionaryChanges()) return;
    isLoadingDictionary_ = true;
    start(
        reloadDictionaryTask(liveness_.ref(), workers, services_.dictionaryStore, ++dictionaryReadSequence_));
}

Task<void> SettingsModel::reloadDictionaryTask(LiveRef<SettingsModel> liveness, WorkerPool& workers,
                                               DictionaryStore& store, std::uint64_t sequence) {
    // The store outlives the workers' jobs (see reloadDictionaryInBackground).
    auto job = [&store](const CancellationToken&) { return readDictionary(store); };
    DictionaryRead read = co_await runOnWorker(workers, std::move(job));
    SettingsModel* self = liveness.get();
    if (!self || sequence != self->dictionaryReadSequence_) co_return;
    self->applyDictionaryRead(std::move(read));
}

void SettingsModel::saveDictionary() {
    const std::optional<FileFingerprint> current = services_.dictionaryStore.currentFileFingerprint();
    if (fileChangedOnDisk(current) && confirmedOverwriteFingerprint_ != current) {
        // Warn once about exactly this version; a second press overwrites it, unless it
        // changes yet again.
        confirmedOverwriteFingerprint_ = current;
        setDictionaryStatus(
            true,
            "外部エディタで辞書が更新されています。上書きする場合はもう一度「変更を保存」を押してください。");
        return;
    }
    try {
        services_.dictionaryStore.saveRawText(dictionaryRawText_);
    } catch (...) {
        setDictionaryStatus(true, "辞書の保存に失敗しました: " + describeCurrent());
        return;
    }
    markLoaded(dictionaryRawText_);
    setDictionaryStatus(false, "辞書を保存しました（" + std::to_string(dictionaryEntryCount_) + " / " +
                                   maxTermsText + " 語）。");
}

void SettingsModel::addQuickTerm() {
    const std::string term = text::trim(quickTermInput_);
    if (term.empty()) return;
    DictionaryStore& store = services_.dictionaryStore;
    if (hasUnsavedDictionaryChanges()) {
        if (fileChangedOnDisk(store.currentFileFingerprint())) {
            setDictionaryStatus(
                true,
                "外部エディタで辞書が更新されています。先に「再読込」または「変更を保存」を行ってください。");
            return;
        }
        try {
            store.saveRawText(dictionaryRawText_);
        } catch (...) {
            setDictionaryStatus(true, "追加に失敗しました: " + describeCurrent());
            return;
        }
        // The editor's text is the file's now, even if the append below fails.
        markLoaded(dictionaryRawText_);
    }
    bool added = false;
    try {
        added = store.appendTerm(term);
    } catch (...) {
        setDictionaryStatus(true, "追加に失敗しました: " + describeCurrent());
        return;
    }
    reloadDictionary(true);
    if (added) {
        setQuickTermInput(std::string());
        setDictionaryStatus(false, "「" + term + "」を辞書に追加しました。");
    } else {
        setDictionaryStatus(true, "すでに登録済みか、上限（" + maxTermsText + " 語）に達しています。");
    }
}

void SettingsModel::openDictionaryInEditor() {
    std::string reason;
    try {
        services_.dictionaryStore.ensureDefaultFileExists();
    } catch (...) {
        reason = describeCurrent();
    }
    if (!services_.workspace.openFile(services_.dictionaryStore.fileURL())) {
        setDictionaryStatus(true, reason.empty() ? "辞書ファイルを開けませんでした。"
                                                 : "辞書ファイルを開けませんでした: " + reason);
    }
}

void SettingsModel::revealDictionaryInFolder() {
    std::string reason;
    try {
        services_.dictionaryStore.ensureDefaultFileExists();
    } catch (...) {
        reason = describeCurrent();
    }
    if (!services_.workspace.revealFile(services_.dictionaryStore.fileURL())) {
        setDictionaryStatus(true, reason.empty() ? "辞書ファイルのフォルダを表示できませんでした。"
                                                 : "辞書ファイルのフォルダを表示できませんでした: " + reason);
    }
}

// ---- Statuses ---------------------------------------------------------------------------------

void SettingsModel::refreshQuickStatuses() {
    assign(micAuthorized_, services_.audioInput.authorizationStatus() == MicrophoneAuthorization::authorized,
           Field::micAuthorized);
    assign(accessibilityAuthorized_, services_.accessibility.isProcessTrusted(),
           Field::accessibilityAuthorized);
    LanguageModelAvailability availability = availability::Unavailable{};
    try {
        availability = services_.polisher.availability();
    } catch (...) {
        // A polisher that cannot even answer is not usable.
    }
    assign(aiAvailability_, std::move(availability), Field::aiAvailability);
    assign(isCloudNupoRunning_, services_.workspace.runningApplicationCount(otherEditionBundleIdentifier) > 0,
           Field::isCloudNupoRunning);
}

void SettingsModel::refreshAllStatuses() {
    refreshQuickStatuses();
    startSpeechStatusRefresh();
}

void SettingsModel::startSpeechStatusRefresh() {
    start(refreshSpeechStatusTask(liveness_.ref(), services_.speechModels, ++speechStatusQueriesStarted_));
}

Task<void> SettingsModel::refreshSpeechStatusTask(LiveRef<SettingsModel> liveness,
                                                  SpeechModelService& service, std::uint64_t sequence) {
    // A task that starts after the model has gone must not touch the model's services either.
    if (!liveness.get()) co_return;
    SpeechModelStatus status;
    try {
        status = co_await service.checkModelStatus();
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        // Never expected; the status shown stays as it was.
        co_return;
    }
    SettingsModel* alive = liveness.get();
    if (!alive) co_return;
    SettingsModel& model = *alive;
    if (sequence <= model.speechStatusQueryShown_) co_return;
    model.speechStatusQueryShown_ = sequence;
    model.assign(model.speechStatus_, status, Field::speechStatus);
}

// ---- Permissions and places -------------------------------------------------------------------

void SettingsModel::requestMicrophonePermission() {
    if (services_.audioInput.authorizationStatus() != MicrophoneAuthorization::notDetermined) {
        openPrivacySettings(DesktopPlace::microphone);
        return;
    }
    // One question at a time: a second click while the first is open asks nothing more.
    if (isRequestingMicrophone_) return;
    isRequestingMicrophone_ = true;
    start(requestMicrophoneTask(liveness_.ref(), services_.audioInput));
}

Task<void> SettingsModel::requestMicrophoneTask(LiveRef<SettingsModel> liveness, AudioInput& input) {
    // A task that starts after the model has gone must not touch the model's services either.
    if (!liveness.get()) co_return;
    std::string failure;
    try {
        co_await AudioRecorder::requestPermission(input);
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        failure = describeCurrent();
    }
    SettingsModel* alive = liveness.get();
    if (!alive) co_return;
    SettingsModel& model = *alive;
    model.isRequestingMicrophone_ = false;
    if (!failure.empty()) {
        model.assign(model.permissionsStatusMessage_, "マイクの許可を確認できませんでした: " + failure,
                     Field::permissionsStatusMessage);
    }
    model.refreshQuickStatuses();
}

void SettingsModel::enableAccessibility() { openPrivacySettings(DesktopPlace::accessibility); }

void SettingsModel::openAppleIntelligenceSettings() { openDesktopPlace(DesktopPlace::languageModel); }

void SettingsModel::openPrivacySettings(DesktopPlace anchor) { openDesktopPlace(anchor); }

void SettingsModel::openDesktopPlace(DesktopPlace place) {
    // A new attempt replaces the message of an earlier one.
    assign(permissionsStatusMessage_, std::string(), Field::permissionsStatusMessage);
    start(systemSettingsTask(liveness_.ref(), services_.systemSettings, place));
}

Task<void> SettingsModel::systemSettingsTask(LiveRef<SettingsModel> liveness, SystemSettings& settings,
                                             DesktopPlace place) {
    // A task that starts after the model has gone must not touch the model's services either.
    if (!liveness.get()) co_return;
    SystemSettingsResult result;
    try {
        switch (place) {
            case DesktopPlace::microphone: result = co_await settings.openMicrophoneSettings(); break;
            case DesktopPlace::accessibility: result = co_await settings.enableAccessibility(); break;
            case DesktopPlace::languageModel: result = co_await settings.openLanguageModelSettings(); break;
        }
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        result = SystemSettingsResult::failed(describeCurrent());
    }
    SettingsModel* alive = liveness.get();
    if (!alive) co_return;
    SettingsModel& model = *alive;
    if (result.failureMessage) {
        std::string prefix;
        switch (place) {
            case DesktopPlace::microphone: prefix = "サウンド設定を開けませんでした: "; break;
            case DesktopPlace::accessibility: prefix = "アクセシビリティを有効にできませんでした: "; break;
            case DesktopPlace::languageModel: prefix = "ローカル言語モデルの設定を開けませんでした: "; break;
        }
        model.assign(model.permissionsStatusMessage_, prefix + *result.failureMessage,
                     Field::permissionsStatusMessage);
    }
    // Switching accessibility on shows at once; the others take effect when the user acts.
    model.refreshQuickStatuses();
}

// ---- Speech models ----------------------------------------------------------------------------

void SettingsModel::downloadSpeechModel(std::string localeIdentifier, std::string label) {
    if (isDownloadingSpeechModel_) return;
    assign(isDownloadingSpeechModel_, true, Field::isDownloadingSpeechModel);
    assign(speechModelActionMessage_, label + "のオフラインモデルをダウンロードしています...",
           Field::speechModelActionMessage);
    start(
        downloadTask(liveness_.ref(), services_.speechModels, std::move(localeIdentifier), std::move(label)));
}

Task<void> SettingsModel::downloadTask(LiveRef<SettingsModel> liveness, SpeechModelService& service,
                                       std::string localeIdentifier, std::string label) {
    // A task that starts after the model has gone must not touch the model's services either.
    if (!liveness.get()) co_return;
    std::exception_ptr failure;
    try {
        co_await service.downloadModel(localeIdentifier);
    } catch (...) {
        failure = std::current_exception();
    }
    SettingsModel* alive = liveness.get();
    if (!alive) co_return;
    SettingsModel& model = *alive;
    if (!failure) {
        model.assign(model.speechModelActionMessage_,
                     label + "のモデルを導入しました。オフラインで利用できます。",
                     Field::speechModelActionMessage);
        model.refreshAllStatuses();
    } else if (isCancellation(failure)) {
        model.assign(model.speechModelActionMessage_, std::string(), Field::speechModelActionMessage);
    } else {
        model.assign(model.speechModelActionMessage_, "ダウンロードに失敗しました: " + describe(failure),
                     Field::speechModelActionMessage);
    }
    model.assign(model.isDownloadingSpeechModel_, false, Field::isDownloadingSpeechModel);
}

// ---- Permissions tab refresh ------------------------------------------------------------------

Registration SettingsModel::startPermissionsRefresh() {
    TaskHandle<void> handle = start(permissionsRefreshTask(liveness_.ref()));
    return Registration([handle] { handle.cancel(); });
}

Task<void> SettingsModel::permissionsRefreshTask(LiveRef<SettingsModel> liveness) {
    for (;;) {
        {
            // Not held across the sleep: the model may go meanwhile.
            SettingsModel* alive = liveness.get();
            if (!alive) co_return;
            if (alive->isWindowVisible_) alive->refreshQuickStatuses();
        }
        co_await sleep(permissionsRefreshInterval);
    }
}

// ---- Tasks ------------------------------------------------------------------------------------

TaskHandle<void> SettingsModel::start(Task<void> task) {
    std::erase_if(tasks_, [](const TaskHandle<void>& handle) { return handle.done(); });
    TaskHandle<void> handle = spawn(services_.mainExecutor, std::move(task));
    tasks_.push_back(handle);
    return handle;
}

}  // namespace nupo
