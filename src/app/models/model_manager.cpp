#include "app/models/model_manager.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <coroutine>
#include <exception>
#include <mutex>
#include <system_error>
#include <utility>

#include "app/models/model_files.h"
#include "app/models/partial_file_sink.h"
#include "core/async/cancellation.h"
#include "core/async/spawn.h"
#include "core/io/atomic_file.h"

namespace nupo {

namespace fs = std::filesystem;

namespace {

// Resumes everyone waiting for a download once it has ended; a waiter that is cancelled stops
// waiting at once. Executor thread only, apart from the cancellation hop.
struct CompletionWaiter {
    std::coroutine_handle<> handle;
    std::shared_ptr<detail::ExecutorLifeline> lifeline;
    bool finished = false;
    bool cancelled = false;
};

struct Completion {
    bool done = false;
    std::exception_ptr outcome;
    std::vector<std::shared_ptr<CompletionWaiter>> waiters;

    void finish(std::exception_ptr result) {
        done = true;
        outcome = std::move(result);
        for (auto& waiter : std::exchange(waiters, {})) {
            waiter->lifeline->post([w = waiter] {
                if (w->finished) return;
                w->finished = true;
                w->handle.resume();
            });
        }
    }
};

struct CompletionAwaiter {
    Completion* completion;
    std::shared_ptr<CompletionWaiter> waiter;
    std::shared_ptr<detail::CancellationState> cancellation;
    detail::CancellationState::CallbackId callback = 0;

    bool await_ready() const noexcept { return completion->done; }

    template <detail::TaskPromise P>
    bool await_suspend(std::coroutine_handle<P> awaiting) {
        const detail::TaskContext& context = awaiting.promise().context_;
        cancellation = context.cancellation;
        waiter = std::make_shared<CompletionWaiter>();
        if (cancellation && cancellation->isCancelled()) {
            waiter->cancelled = true;
            return false;
        }
        waiter->handle = awaiting;
        waiter->lifeline = context.executor->lifeline();
        completion->waiters.push_back(waiter);
        if (cancellation) {
            callback = cancellation->addCallback([w = waiter] {
                w->lifeline->post([w] {
                    if (w->finished) return;
                    w->finished = true;
                    w->cancelled = true;
                    w->handle.resume();
                });
            });
        }
        return true;
    }

    void await_resume() {
        if (cancellation) cancellation->removeCallback(callback);
        if (waiter && waiter->cancelled) throw CancellationError();
        if (completion->outcome) std::rethrow_exception(completion->outcome);
    }
};

std::optional<std::uint64_t> statvfsFreeSpace(const fs::path& folder) {
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

bool isSpaceError(int error) noexcept { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

bool pathExists(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// The most a download of a model of `size` may grow to: the catalogue's sizes are rounded, and
// a server that sends more than this is sending something else (or never stops).
std::uint64_t maximumBytes(std::uint64_t size) { return size + size / 10 + (1u << 20); }

}  // namespace

struct ModelManager::Job {
    SpeechModelEntry entry;
    model_files::Paths paths;
    TaskHandle<void> handle;
    Completion completion;
    int waiters = 0;
    ModelInstallProgress progress;
    // The file being written, closed on cancellation so that nothing writes to it afterwards.
    std::shared_ptr<PartialFileSink> sink;
};

struct ModelManager::State {
    Executor& executor;
    HttpDownload& http;
    WorkerPool& workers;
    fs::path folder;
    SpeechModelCatalogue catalogue;
    ModelManagerOptions options;
    // Held by every step that renames or deletes in the folder (model_files.h).
    std::shared_ptr<std::mutex> folderLock = std::make_shared<std::mutex>();
    std::map<std::string, std::shared_ptr<Job>, std::less<>> jobs;
    std::uint64_t lastObserverId = 0;
    std::vector<std::pair<std::uint64_t, std::shared_ptr<Observer>>> observers;
    bool closed = false;

    State(Executor& e, HttpDownload& h, WorkerPool& w, fs::path f, SpeechModelCatalogue c,
          ModelManagerOptions o)
        : executor(e),
          http(h),
          workers(w),
          folder(std::move(f)),
          catalogue(std::move(c)),
          options(std::move(o)) {}

    void publish(const ModelManagerEvent& event) {
        if (closed) return;
        // A copy: observers may register or unregister while being told.
        const auto current = observers;
        for (const auto& [id, observer] : current) (*observer)(event);
    }

    void setProgress(Job& job, ModelInstallProgress progress) {
        if (job.progress == progress) return;
        job.progress = progress;
        publish(ModelInstallProgressed{job.entry.name, progress});
    }

    model_files::Paths pathsOf(const SpeechModelEntry& entry) const {
        return model_files::Paths::of(folder, entry);
    }

    bool isInstalled(const SpeechModelEntry& entry) const {
        return model_files::isVerified(pathsOf(entry), entry.sha1);
    }

    std::optional<std::uint64_t> freeSpace() const {
        return options.freeSpace ? options.freeSpace(folder) : statvfsFreeSpace(folder);
    }

    // A failure of our own file work, in the user's words.
    ModelError storageError(int error, const Job& job) const {
        if (isSpaceError(error)) {
            std::uint64_t done = 0;
            try {
                done = model_files::partialSize(job.paths);
            } catch (...) {
            }
            return ModelError::diskFull(job.entry.size > done ? job.entry.size - done : 0);
        }
        return ModelError::writeFailed(folder.string() + " (" + std::generic_category().message(error) + ")");
    }

    // Every failure of a download, as the one ModelError the user reads; cancellations pass.
    std::exception_ptr describe(std::exception_ptr failure, const Job& job) const {
        try {
            std::rethrow_exception(failure);
        } catch (const CancellationError&) {
            return failure;
        } catch (const ModelError&) {
            return failure;
        } catch (const HttpDownloadError& error) {
            using Kind = HttpDownloadError::Kind;
            switch (error.kind()) {
                case Kind::noConnection: return std::make_exception_ptr(ModelError::noConnection());
                case Kind::secureConnectionFailed:
                    return std::make_exception_ptr(ModelError::secureConnectionFailed());
                case Kind::timedOut: return std::make_exception_ptr(ModelError::timedOut());
                case Kind::connectionLost: return std::make_exception_ptr(ModelError::connectionLost());
                case Kind::httpStatus: return std::make_exception_ptr(ModelError::httpStatus(error.status()));
                case Kind::diskFull: return std::make_exception_ptr(storageError(ENOSPC, job));
                case Kind::writeFailed:
                    return std::make_exception_ptr(
                        storageError(error.osError() != 0 ? error.osError() : EIO, job));
                case Kind::protocol: return std::make_exception_ptr(ModelError::badResponse());
            }
            return std::make_exception_ptr(ModelError::other(error.what()));
        } catch (const std::system_error& error) {
            if (error.code().category() == std::generic_category() ||
                error.code().category() == std::system_category()) {
                return std::make_exception_ptr(storageError(error.code().value(), job));
            }
            return std::make_exception_ptr(ModelError::other(error.what()));
        } catch (const std::exception& error) {
            return std::make_exception_ptr(ModelError::other(error.what()));
        } catch (...) {
            return std::make_exception_ptr(ModelError::other("unknown"));
        }
    }
};

ModelManager::ModelManager(Executor& executor, HttpDownload& http, fs::path modelsFolder, WorkerPool& workers,
                           SpeechModelCatalogue catalogue, ModelManagerOptions options)
    : state_(std::make_shared<State>(executor, http, workers, std::move(modelsFolder), std::move(catalogue),
                                     std::move(options))) {}

ModelManager::~ModelManager() {
    state_->closed = true;
    state_->observers.clear();
    for (auto& [name, job] : state_->jobs) {
        job->handle.cancel();
        if (job->sink) job->sink->close();
    }
}

const SpeechModelCatalogue& ModelManager::catalogue() const noexcept { return state_->catalogue; }

const fs::path& ModelManager::modelsFolder() const noexcept { return state_->folder; }

std::vector<std::string> ModelManager::installedModels() const {
    std::vector<std::string> names;
    for (const SpeechModelEntry& entry : state_->catalogue.entries()) {
        if (state_->isInstalled(entry)) names.push_back(entry.name);
    }
    return names;
}

bool ModelManager::isInstalled(std::string_view name) const {
    const SpeechModelEntry* entry = state_->catalogue.find(name);
    return entry != nullptr && state_->isInstalled(*entry);
}

std::optional<fs::path> ModelManager::installedModelFile(std::string_view name) const {
    const SpeechModelEntry* entry = state_->catalogue.find(name);
    if (entry == nullptr || !state_->isInstalled(*entry)) return std::nullopt;
    return state_->pathsOf(*entry).model;
}

std::optional<fs::path> ModelManager::modelFileFor(LanguagePreset language) const {
    const SpeechModelEntry* recommended = state_->catalogue.recommended(language);
    if (recommended != nullptr && state_->isInstalled(*recommended))
        return state_->pathsOf(*recommended).model;
    const auto& entries = state_->catalogue.entries();
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (it->serves(language) && state_->isInstalled(*it)) return state_->pathsOf(*it).model;
    }
    return std::nullopt;
}

SpeechModelStatus ModelManager::status() const {
    SpeechModelStatus status;
    status.japaneseSupported = state_->catalogue.supports(LanguagePreset::japanese);
    status.englishSupported = state_->catalogue.supports(LanguagePreset::english);
    for (const SpeechModelEntry& entry : state_->catalogue.entries()) {
        if ((entry.servesJapanese && !status.japaneseInstalled) ||
            (entry.servesEnglish && !status.englishInstalled)) {
            if (!state_->isInstalled(entry)) continue;
            status.japaneseInstalled = status.japaneseInstalled || entry.servesJapanese;
            status.englishInstalled = status.englishInstalled || entry.servesEnglish;
        }
    }
    return status;
}

bool ModelManager::isInstalling(std::string_view name) const {
    return state_->jobs.find(name) != state_->jobs.end();
}

std::optional<ModelInstallProgress> ModelManager::progress(std::string_view name) const {
    auto it = state_->jobs.find(name);
    if (it == state_->jobs.end()) return std::nullopt;
    return it->second->progress;
}

Task<void> ModelManager::install(std::string name) {
    // Our own reference: the manager may go while this waits.
    std::shared_ptr<State> state = state_;
    const SpeechModelEntry* entry = state->catalogue.find(name);
    if (entry == nullptr) throw ModelError::unknownModel(name);

    std::shared_ptr<Job> job;
    if (auto it = state->jobs.find(name); it != state->jobs.end()) {
        job = it->second;
    } else {
        if (state->isInstalled(*entry)) co_return;
        job = std::make_shared<Job>();
        job->entry = *entry;
        job->paths = state->pathsOf(*entry);
        job->progress = ModelInstallProgress{ModelInstallPhase::downloading, 0, entry->size};
        state->jobs.emplace(name, job);
        job->handle = spawn(state->executor, runJob(state, job));
    }
    co_await awaitJob(std::move(state), std::move(job));
}

Task<void> ModelManager::installRecommended(LanguagePreset language) {
    const SpeechModelEntry* recommended = state_->catalogue.recommended(language);
    if (recommended == nullptr) throw ModelError::unsupportedLanguage(localeIdentifier(language));
    co_await install(recommended->name);
}

void ModelManager::cancel(std::string_view name) {
    auto it = state_->jobs.find(name);
    if (it == state_->jobs.end()) return;
    it->second->handle.cancel();
    if (it->second->sink) it->second->sink->close();
}

void ModelManager::remove(std::string_view name) {
    const SpeechModelEntry* entry = state_->catalogue.find(name);
    if (entry == nullptr) throw ModelError::unknownModel(name);
    // Cancelled first: under the folder lock no cancelled step renames or deletes any more.
    cancel(name);
    try {
        model_files::removeAll(state_->pathsOf(*entry), *state_->folderLock);
    } catch (const std::system_error& error) {
        throw ModelError::removeFailed(error.code().message());
    }
    state_->publish(ModelRemoved{entry->name});
}

Registration ModelManager::observe(Observer observer) {
    const std::uint64_t id = ++state_->lastObserverId;
    state_->observers.emplace_back(id, std::make_shared<Observer>(std::move(observer)));
    std::weak_ptr<State> weak = state_;
    return Registration([weak, id] {
        auto state = weak.lock();
        if (!state) return;
        std::erase_if(state->observers, [id](const auto& entry) { return entry.first == id; });
    });
}

Task<void> ModelManager::awaitJob(std::shared_ptr<State> state, std::shared_ptr<Job> job) {
    ++job->waiters;
    std::exception_ptr failure;
    try {
        CompletionAwaiter awaiter{&job->completion, {}, {}, 0};
        co_await awaiter;
    } catch (...) {
        failure = std::current_exception();
    }
    --job->waiters;
    // The last one waiting gave up: nobody wants the download any more.
    if (failure && !job->completion.done && job->waiters == 0) {
        job->handle.cancel();
        if (job->sink) job->sink->close();
    }
    (void)state;
    if (failure) std::rethrow_exception(failure);
}

Task<void> ModelManager::runJob(std::shared_ptr<State> state, std::shared_ptr<Job> job) {
    const std::string name = job->entry.name;
    state->publish(ModelInstallStarted{name});
    std::exception_ptr outcome;
    try {
        co_await download(state, job);
    } catch (...) {
        outcome = state->describe(std::current_exception(), *job);
    }
    if (job->sink) job->sink->close();
    job->sink.reset();
    // Gone from the list before anyone hears of the end, so that an observer asking again sees
    // the outcome, not this job.
    if (auto it = state->jobs.find(name); it != state->jobs.end() && it->second == job) state->jobs.erase(it);
    if (!outcome) {
        state->publish(ModelInstalled{name});
    } else if (isCancellation(outcome)) {
        state->publish(ModelInstallCancelled{name});
    } else {
        try {
            std::rethrow_exception(outcome);
        } catch (const ModelError& error) {
            state->publish(ModelInstallFailed{name, error.kind(), error.what()});
        } catch (...) {
        }
    }
    job->completion.finish(outcome);
}

Task<void> ModelManager::download(std::shared_ptr<State> state, std::shared_ptr<Job> job) {
    const SpeechModelEntry& entry = job->entry;
    const model_files::Paths& paths = job->paths;
    const std::shared_ptr<std::mutex> folderLock = state->folderLock;

    // Cancelled before its first step (the manager went at once): nothing is created.
    co_await checkCancellation();
    io::createDirectories(state->folder, 0700);

    // A file of the model's name that is not known to be the right one: checked before anything
    // is downloaded (a model copied in by hand, or whose marker went missing). A file that
    // cannot be read is simply replaced by the download.
    if (pathExists(paths.model)) {
        state->setProgress(*job, ModelInstallProgress{ModelInstallPhase::verifying, 0, entry.size});
        auto adopt = [paths, sha1 = entry.sha1, folderLock](const CancellationToken& token) {
            try {
                return model_files::adoptExisting(paths, sha1, *folderLock, token);
            } catch (const std::system_error&) {
                return false;
            }
        };
        const bool adopted = co_await runOnWorker(state->workers, std::move(adopt));
        if (adopted) co_return;
    }

    const std::uint64_t maximum = maximumBytes(entry.size);
    for (;;) {
        std::uint64_t existing = model_files::partialSize(paths);
        if (existing > maximum) {
            model_files::removePartial(paths);
            existing = 0;
        }
        const std::uint64_t needed = entry.size > existing ? entry.size - existing : 0;
        if (const auto free = state->freeSpace(); free && *free < needed) throw ModelError::diskFull(needed);

        auto sink = std::make_shared<PartialFileSink>(paths.partial, maximum);
        job->sink = sink;
        existing = sink->existingBytes();
        state->setProgress(*job, ModelInstallProgress{ModelInstallPhase::downloading, existing, entry.size});

        std::weak_ptr<State> weakState = state;
        HttpDownload::ProgressHandler onProgress = [weakState, job, sink, fallbackTotal = entry.size](
                                                       const HttpDownloadProgress& reported) {
            auto alive = weakState.lock();
            if (!alive) return;
            const std::uint64_t offset = sink->bodyOffset();
            const std::uint64_t received = offset + reported.receivedBytes;
            std::uint64_t total = reported.totalBytes ? offset + *reported.totalBytes : fallbackTotal;
            if (total < received) total = received;
            alive->setProgress(*job, ModelInstallProgress{ModelInstallPhase::downloading, received, total});
        };
        HttpDownloadRequest request;
        request.url = entry.url;
        request.offset = existing;
        request.connectTimeout = state->options.connectTimeout;
        request.stallTimeout = state->options.stallTimeout;

        std::exception_ptr failure;
        bool rangeRefused = false;
        try {
            // Made before it is awaited: g++ 12 mishandles temporaries with destructors there.
            Task<HttpDownloadResult> transfer =
                state->http.download(std::move(request), sink, std::move(onProgress));
            co_await std::move(transfer);
        } catch (const HttpDownloadError& error) {
            // 416: nothing is left past our partial file; it may be the whole model already.
            if (error.kind() == HttpDownloadError::Kind::httpStatus && error.status() == 416 &&
                existing > 0) {
                rangeRefused = true;
            } else {
                failure = std::current_exception();
            }
        } catch (...) {
            failure = std::current_exception();
        }
        sink->close();
        job->sink.reset();
        if (failure) {
            // Nothing worth resuming: no empty file is left behind.
            if (model_files::partialSize(paths) == 0) model_files::removePartial(paths);
            try {
                std::rethrow_exception(failure);
            } catch (const ModelTooLargeError&) {
                model_files::removePartial(paths);
                throw ModelError::tooLarge();
            }
        }
        // The download may have ended just as it was cancelled: nothing more happens then.
        co_await checkCancellation();

        const std::uint64_t stored = model_files::partialSize(paths);
        state->setProgress(*job, ModelInstallProgress{ModelInstallPhase::verifying, stored,
                                                      std::max(stored, job->progress.totalBytes)});
        auto finish = [paths, sha1 = entry.sha1, folderLock](const CancellationToken& token) {
            return model_files::finishDownload(paths, sha1, *folderLock, token);
        };
        const model_files::FinishOutcome outcome = co_await runOnWorker(state->workers, std::move(finish));
        if (outcome == model_files::FinishOutcome::installed) co_return;
        // A refused range over a partial file that is not the model: it has been deleted, so
        // the next round starts from the beginning.
        if (rangeRefused) continue;
        throw ModelError::wrongChecksum();
    }
}

}  // namespace nupo
