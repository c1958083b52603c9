#pragma once
// The speech models in the models folder: which are installed, installing one with progress,
// resuming an interrupted download, checking the published SHA-1 before the file is used,
// cancelling and removing. Engine-neutral: it knows files and a downloader, not whisper.
//
// A model is installed when ggml-<name>.bin is there and is still the very file whose checksum
// matched (model_files.h): a download in progress, a file that failed the check or a file of
// that name left by something else never counts. install() checks such a file first and
// adopts it when it matches, without downloading.
//
// A main-thread object: every operation and every observer call happens on the executor's
// thread. Downloads run as tasks of their own; install() waits for one and several install()
// calls for the same model share it. The file work (checksums, flushing, renaming) runs on the
// worker pool. The executor, the downloader and the pool must outlive the manager; its
// destructor cancels what is running, and those tasks then end on their own without telling
// anyone.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/models/model_error.h"
#include "app/models/speech_model_catalogue.h"
#include "app/ports/http_download.h"
#include "app/ports/registration.h"
#include "core/async/executor.h"
#include "core/async/task.h"
#include "core/async/worker_pool.h"
#include "core/model/language_preset.h"
#include "core/model/speech_model_status.h"

namespace nupo {

enum class ModelInstallPhase { downloading, verifying };

struct ModelInstallProgress {
    ModelInstallPhase phase = ModelInstallPhase::downloading;
    // Bytes of the model file so far, a resumed part included.
    std::uint64_t receivedBytes = 0;
    // Size of the whole file when the server said, else the catalogue's size.
    std::uint64_t totalBytes = 0;

    // 0 to 1.
    double fraction() const noexcept {
        if (totalBytes == 0) return 0.0;
        return receivedBytes >= totalBytes
                   ? 1.0
                   : static_cast<double>(receivedBytes) / static_cast<double>(totalBytes);
    }

    bool operator==(const ModelInstallProgress&) const = default;
};

// What observers are told, in the order it happens for one model: started, progressed (any
// number of times, verifying last), then exactly one of installed, failed or cancelled.
struct ModelInstallStarted {
    std::string name;
    bool operator==(const ModelInstallStarted&) const = default;
};
struct ModelInstallProgressed {
    std::string name;
    ModelInstallProgress progress;
    bool operator==(const ModelInstallProgressed&) const = default;
};
struct ModelInstalled {
    std::string name;
    bool operator==(const ModelInstalled&) const = default;
};
struct ModelInstallFailed {
    std::string name;
    ModelError::Kind kind = ModelError::Kind::other;
    std::string message;
    bool operator==(const ModelInstallFailed&) const = default;
};
// The partial download is kept for the next install().
struct ModelInstallCancelled {
    std::string name;
    bool operator==(const ModelInstallCancelled&) const = default;
};
struct ModelRemoved {
    std::string name;
    bool operator==(const ModelRemoved&) const = default;
};

using ModelManagerEvent = std::variant<ModelInstallStarted, ModelInstallProgressed, ModelInstalled,
                                       ModelInstallFailed, ModelInstallCancelled, ModelRemoved>;

struct ModelManagerOptions {
    // Free bytes for an unprivileged user on the file system of a folder; nullopt when unknown.
    // statvfs when empty.
    std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> freeSpace;
    // Passed on to every request.
    Duration connectTimeout = std::chrono::seconds(20);
    Duration stallTimeout = std::chrono::seconds(30);
};

class ModelManager {
public:
    using Observer = std::function<void(const ModelManagerEvent&)>;

    // The folder is created (0700) when the first download starts.
    ModelManager(Executor& executor, HttpDownload& http, std::filesystem::path modelsFolder,
                 WorkerPool& workers, SpeechModelCatalogue catalogue = SpeechModelCatalogue::whisperCpp(),
                 ModelManagerOptions options = {});
    ModelManager(const ModelManager&) = delete;
    ModelManager& operator=(const ModelManager&) = delete;
    ~ModelManager();

    const SpeechModelCatalogue& catalogue() const noexcept;
    const std::filesystem::path& modelsFolder() const noexcept;

    // ---- What is installed (looked up in the folder on every call) ---------------------------

    // Names in catalogue order.
    std::vector<std::string> installedModels() const;
    bool isInstalled(std::string_view name) const;
    // The installed file of a model, for an engine to load; nullopt when not installed.
    std::optional<std::filesystem::path> installedModelFile(std::string_view name) const;
    // The model an engine should load for a language: the recommended one when installed, else
    // the installed one listed last in the catalogue (the larger ones come later).
    std::optional<std::filesystem::path> modelFileFor(LanguagePreset language) const;
    // Per language: supported when the catalogue has a model for it, installed when an
    // installed model serves it.
    SpeechModelStatus status() const;

    // ---- Installing ---------------------------------------------------------------------------

    bool isInstalling(std::string_view name) const;
    std::optional<ModelInstallProgress> progress(std::string_view name) const;

    // Returns once the model is installed (at once when it already is). A second call while a
    // download of the same model runs waits for that same download. Throws ModelError, or
    // CancellationError when the download was cancelled or the caller was: the download stops
    // when cancel() is called or when every caller waiting for it has been cancelled, and keeps
    // its partial file for the next time.
    Task<void> install(std::string name);
    // The catalogue's recommended model for the language (unsupportedLanguage when it has none).
    Task<void> installRecommended(LanguagePreset language);
    // Stops the download of `name`, if one runs.
    void cancel(std::string_view name);

    // Deletes the model, its marker and any partial download, stopping a download of it first.
    // Throws ModelError (unknownModel, removeFailed).
    void remove(std::string_view name);

    // ---- Observation --------------------------------------------------------------------------

    // Keep the registration to keep observing; it may outlive the manager. Observers must not
    // destroy the manager.
    Registration observe(Observer observer);

private:
    struct State;
    struct Job;

    static Task<void> runJob(std::shared_ptr<State> state, std::shared_ptr<Job> job);
    static Task<void> download(std::shared_ptr<State> state, std::shared_ptr<Job> job);
    static Task<void> awaitJob(std::shared_ptr<State> state, std::shared_ptr<Job> job);

    std::shared_ptr<State> state_;
};

}  // namespace nupo
