#pragma once
// whisper-server run by the program itself: started on 127.0.0.1 at a free port with the
// installed model, waited for until it answers, restarted once when it dies, stopped at quit.
//
// The process is a service of the launcher (service_launcher.h): a group of its own, stopped
// without waiting for it, so the main thread never blocks on a server that is slow to go. So
// that it never outlives us, not even when we are killed outright, it is started through
// nupo2-child-guard, which asks the kernel to kill it at our death; without the guard only a
// normal quit stops it.
//
// A main-thread object: every call happens on the executor's thread, and that thread must
// live as long as the server (the kernel ties the guard to the thread that started it).

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ports/service_launcher.h"
#include "core/async/executor.h"
#include "core/async/task.h"
#include "core/async/worker_pool.h"
#include "core/model/instant.h"
#include "engines/whisper_server/whisper_server.h"

namespace nupo {

struct ManagedWhisperServerOptions {
    // whisper-server (findWhisperServerProgram); empty when there is none, and then ready()
    // says so while the models are still reported and installed.
    std::filesystem::path program;
    std::optional<std::filesystem::path> childGuard;  // nupo2-child-guard
    // Loading a large model takes a while on a CPU.
    Duration startTimeout = std::chrono::seconds(120);
    // How long a stopped server may take to end before it is killed.
    Duration stopTimeout = std::chrono::seconds(3);
    Duration pollInterval = std::chrono::milliseconds(100);
    // How often the process is looked at between requests.
    Duration watchInterval = std::chrono::seconds(1);
    // A server that ran this long before dying gets its one restart again.
    Duration stableRunTime = std::chrono::minutes(10);
};

// Where the model comes from (ModelManager in the program, see model_manager_source.h).
struct WhisperModelSource {
    // The model file to serve; nullopt while none is installed.
    std::function<std::optional<std::filesystem::path>()> modelFile;
    // Whether a model for the language can be installed at all.
    std::function<bool(const SpeechLanguage&)> canInstall;
    std::function<Task<void>(SpeechLanguage, SpeechModelInstallObserver)> install;
};

// What the user reads when no model is installed for the managed server.
inline constexpr std::string_view noWhisperModelMessage =
    "音声認識モデルが導入されていません。設定画面の「権限・AI 状態」から導入してください";

// The languages a whisper model file serves: an English-only model ("ggml-base.en.bin",
// "ggml-small.en-q5_1.bin") serves en, any other ja and en.
std::vector<SpeechLanguage> languagesOfModel(const std::filesystem::path& model);

// A configured program when it is an executable file (a configured one that is not is never
// replaced by another from PATH); without one, "whisper-server" in the absolute folders of
// `pathVariable` (the PATH value); nullopt when there is none.
std::optional<std::filesystem::path> findWhisperServerProgram(
    const std::optional<std::filesystem::path>& configured, std::string_view pathVariable);

class ManagedWhisperServer final : public WhisperServer {
public:
    // The launcher must outlive the server.
    ManagedWhisperServer(Executor& executor, WorkerPool& workers, ServiceLauncher& launcher,
                         WhisperModelSource models, ManagedWhisperServerOptions options);
    ManagedWhisperServer(const ManagedWhisperServer&) = delete;
    ManagedWhisperServer& operator=(const ManagedWhisperServer&) = delete;
    // Stops the process, as stop() does.
    ~ManagedWhisperServer() override;

    // Starts the process when a model is installed and it is not running, without waiting
    // for it to be ready (at launch, so that the first dictation finds it loaded). Starting
    // can fail only later, in ready().
    void start();
    // Stops the process without waiting for it: it is asked to end, and killed with its group
    // after stopTimeout, by the launcher. A later ready() starts another.
    void stop();

    bool isRunning() const;
    std::optional<int> processId() const;
    std::optional<std::string> baseUrl() const;
    int restartCount() const;

    Task<std::string> ready() override;
    WhisperApi api() const override { return WhisperApi::inference; }
    // Without the program or without a model.
    std::optional<std::string> unavailableReason() const override;
    std::vector<SpeechLanguage> supportedLanguages() const override;
    SpeechModelState modelState(const SpeechLanguage& language) const override;
    Task<void> installModel(SpeechLanguage language, SpeechModelInstallObserver onProgress) override;

private:
    struct State;
    // Looks at the process every watchInterval while watching (a timer, not a task, so that
    // nothing is left behind when the executor stops running).
    static void scheduleWatch(const std::weak_ptr<State>& weak);

    std::shared_ptr<State> state_;
};

}  // namespace nupo
