#include "engines/whisper_server/managed_whisper_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>
#include <utility>
#include <variant>

#include "core/async/sleep.h"
#include "core/io/executable_file.h"
#include "engines/whisper_server/whisper_client.h"
#include "engines/whisper_server/whisper_error.h"

namespace nupo {

namespace {

using Kind = WhisperError::Kind;

constexpr auto probeTimeout = std::chrono::milliseconds(500);

constexpr std::string_view noProgramMessage =
    "whisper-server が見つかりません。whisper.cpp の whisper-server を PATH の通ったフォルダに"
    "置くか、設定でその場所を指定してください";

int freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

std::string exitText(const ServiceExit& exit) {
    if (exit.signal != 0) return "シグナル " + std::to_string(exit.signal);
    return "終了コード " + std::to_string(exit.exitCode);
}

bool contains(const std::vector<SpeechLanguage>& languages, const SpeechLanguage& language) {
    return std::find(languages.begin(), languages.end(), language) != languages.end();
}

std::string urlOf(int port) { return "http://127.0.0.1:" + std::to_string(port); }

// A server process of ours and what it serves.
struct ServerProcess {
    std::unique_ptr<ServiceProcess> handle;
    int port = 0;
    std::filesystem::path model;
    Instant startedAt{};
};

namespace server_state {
// Nothing runs (never started, or stopped): the next request starts it.
struct Stopped {};
// Running, not answering yet (loading its model).
struct Starting {
    ServerProcess process;
};
// Has answered: requests go to it.
struct Serving {
    ServerProcess process;
};
// Died by itself and was not restarted: requests are refused with the reason until it is
// stopped or gets a new model.
struct Down {
    std::string reason;
};
// Could not be started; the next request tries again.
struct StartFailed {
    std::string reason;
};
}  // namespace server_state

using ServerState = std::variant<server_state::Stopped, server_state::Starting, server_state::Serving,
                                 server_state::Down, server_state::StartFailed>;

}  // namespace

struct ManagedWhisperServer::State {
    State(Executor& e, WorkerPool& w, ServiceLauncher& l, WhisperModelSource m, ManagedWhisperServerOptions o)
        : executor(e), workers(w), launcher(l), models(std::move(m)), options(std::move(o)) {}

    Executor& executor;
    WorkerPool& workers;
    ServiceLauncher& launcher;
    WhisperModelSource models;
    ManagedWhisperServerOptions options;

    ServerState server;
    int restartsLeft = 1;
    int restarts = 0;
    std::vector<SpeechLanguage> installing;
    TimerId watchTimer = 0;
    bool watching = false;

    std::optional<std::filesystem::path> modelFile() const {
        return models.modelFile ? models.modelFile() : std::nullopt;
    }

    // The process while one is starting or serving.
    const ServerProcess* process() const {
        if (const auto* starting = std::get_if<server_state::Starting>(&server)) return &starting->process;
        if (const auto* serving = std::get_if<server_state::Serving>(&server)) return &serving->process;
        return nullptr;
    }
    ServerProcess* process() { return const_cast<ServerProcess*>(std::as_const(*this).process()); }
    const std::string* downReason() const {
        const auto* down = std::get_if<server_state::Down>(&server);
        return down ? &down->reason : nullptr;
    }

    void spawnProcess(const std::filesystem::path& modelPath) {
        if (options.program.empty()) {
            throw WhisperError(Kind::serverNotStarted, std::string(noProgramMessage));
        }
        const int port = freeLoopbackPort();
        if (port == 0)
            throw WhisperError(Kind::serverNotStarted, "whisper-server に使えるポートが見つかりません");
        ServiceRequest request;
        request.stopGrace = options.stopTimeout;
        if (options.childGuard) request.argv = {options.childGuard->string(), std::to_string(::getpid())};
        for (std::string argument : {options.program.string(), std::string("-m"), modelPath.string(),
                                     std::string("-l"), std::string("auto"), std::string("--host"),
                                     std::string("127.0.0.1"), std::string("--port"), std::to_string(port)}) {
            request.argv.push_back(std::move(argument));
        }
        std::unique_ptr<ServiceProcess> handle;
        try {
            handle = launcher.startService(request);
        } catch (const std::system_error& error) {
            throw WhisperError(Kind::serverNotStarted,
                               "whisper-server を起動できませんでした（" + error.code().message() + "）");
        }
        server = server_state::Starting{ServerProcess{std::move(handle), port, modelPath, executor.now()}};
    }

    // Whether the process has just been found to have ended by itself (it is down then).
    bool noticeDeath() {
        ServerProcess* running = process();
        if (!running) return false;
        const std::optional<ServiceExit> exit = running->handle->exit();
        if (!exit) return false;
        server = server_state::Down{exitText(*exit)};
        return true;
    }

    // Hands the process to the launcher to end; nothing here waits for it.
    void stopProcess() {
        if (ServerProcess* running = process()) running->handle->stop();
        server = server_state::Stopped{};
    }

    // After the process died: one restart, given back once a server has run for a while.
    void restartAfterDeath(Instant diedProcessStartedAt) {
        if (executor.now() - diedProcessStartedAt >= options.stableRunTime) restartsLeft = 1;
        if (restartsLeft <= 0) return;
        const auto file = modelFile();
        if (!file) return;
        --restartsLeft;
        ++restarts;
        try {
            spawnProcess(*file);
        } catch (const WhisperError&) {
            // Still down for the reason it died.
        }
    }

    // Notices a death and restarts after it when it may.
    void lookAtProcess() {
        ServerProcess* running = process();
        if (!running) return;
        const Instant startedAt = running->startedAt;
        if (noticeDeath()) restartAfterDeath(startedAt);
    }
};

ManagedWhisperServer::ManagedWhisperServer(Executor& executor, WorkerPool& workers, ServiceLauncher& launcher,
                                           WhisperModelSource models, ManagedWhisperServerOptions options)
    : state_(std::make_shared<State>(executor, workers, launcher, std::move(models), std::move(options))) {}

ManagedWhisperServer::~ManagedWhisperServer() { stop(); }

void ManagedWhisperServer::start() {
    State& s = *state_;
    if (ServerProcess* running = s.process()) {
        if (!running->handle->exit()) return;
        s.noticeDeath();  // ended: started afresh below
    }
    const auto file = s.modelFile();
    if (!file) return;
    try {
        s.spawnProcess(*file);
    } catch (const WhisperError& error) {
        s.server = server_state::StartFailed{error.what()};
        return;
    }
    if (!s.watching) {
        s.watching = true;
        scheduleWatch(state_);
    }
}

void ManagedWhisperServer::stop() {
    State& s = *state_;
    if (s.watching) {
        s.executor.cancelTimer(s.watchTimer);
        s.watching = false;
    }
    s.stopProcess();
    s.restartsLeft = 1;
}

bool ManagedWhisperServer::isRunning() const {
    const ServerProcess* running = state_->process();
    return running && !running->handle->exit();
}

std::optional<int> ManagedWhisperServer::processId() const {
    const ServerProcess* running = state_->process();
    if (!running) return std::nullopt;
    return running->handle->processId();
}

std::optional<std::string> ManagedWhisperServer::baseUrl() const {
    const ServerProcess* running = state_->process();
    if (!running) return std::nullopt;
    return urlOf(running->port);
}

int ManagedWhisperServer::restartCount() const { return state_->restarts; }

Task<std::string> ManagedWhisperServer::ready() {
    std::shared_ptr<State> state = state_;
    const auto file = state->modelFile();
    if (!file) {
        throw WhisperError(Kind::noModel, std::string(noWhisperModelMessage));
    }
    state->lookAtProcess();
    if (const ServerProcess* running = state->process(); running && running->model != *file) {
        // A newly installed model: the server is started again with it.
        state->stopProcess();
        state->restartsLeft = 1;
    }
    if (!state->process()) {
        if (const std::string* reason = state->downReason()) {
            throw WhisperError(Kind::serverNotStarted, "whisper-server が停止しました（" + *reason + "）");
        }
        start();
        if (!state->process()) {
            const auto* failed = std::get_if<server_state::StartFailed>(&state->server);
            throw WhisperError(
                Kind::serverNotStarted,
                failed ? failed->reason : std::string("whisper-server を起動できませんでした"));
        }
    }

    while (!std::holds_alternative<server_state::Serving>(state->server)) {
        // The watcher may have seen the death (and used the restart) while we waited.
        state->lookAtProcess();
        const ServerProcess* probed = state->process();
        if (!probed) {
            const std::string* reason = state->downReason();
            if (!reason) throw WhisperError(Kind::serverNotStarted, "whisper-server は停止されました");
            throw WhisperError(Kind::serverNotStarted,
                               "whisper-server が起動中に終了しました（" + *reason + "）");
        }
        const ServiceProcess* probedHandle = probed->handle.get();
        auto job = [url = urlOf(probed->port) + "/health"](const CancellationToken& token) {
            return WhisperClient().probe(url, probeTimeout, token);
        };
        const std::optional<long> status = co_await runOnWorker(state->workers, std::move(job));
        if (std::holds_alternative<server_state::Serving>(state->server)) break;
        auto* starting = std::get_if<server_state::Starting>(&state->server);
        // Servers without /health answer 404 once they listen, and they listen only once
        // the model is loaded; 503 means still loading.
        if (starting && starting->process.handle.get() == probedHandle && status &&
            (*status == 200 || *status == 404)) {
            state->server = server_state::Serving{std::move(starting->process)};
            break;
        }
        if (starting && state->executor.now() - starting->process.startedAt > state->options.startTimeout) {
            state->stopProcess();
            throw WhisperError(Kind::serverNotStarted, "whisper-server が時間内に準備できませんでした");
        }
        co_await sleep(state->options.pollInterval);
    }
    co_return urlOf(state->process()->port);
}

std::optional<std::string> ManagedWhisperServer::unavailableReason() const {
    if (state_->options.program.empty()) return std::string(noProgramMessage);
    if (!state_->modelFile()) return std::string(noWhisperModelMessage);
    return std::nullopt;
}

std::vector<SpeechLanguage> ManagedWhisperServer::supportedLanguages() const {
    std::vector<SpeechLanguage> languages;
    if (const auto file = state_->modelFile()) languages = languagesOfModel(*file);
    for (const SpeechLanguage& language : {SpeechLanguage{"ja"}, SpeechLanguage{"en"}}) {
        if (!contains(languages, language) && state_->models.canInstall &&
            state_->models.canInstall(language)) {
            languages.push_back(language);
        }
    }
    return languages;
}

SpeechModelState ManagedWhisperServer::modelState(const SpeechLanguage& language) const {
    if (const auto file = state_->modelFile(); file && contains(languagesOfModel(*file), language)) {
        return SpeechModelState::installed;
    }
    if (contains(state_->installing, language)) return SpeechModelState::installing;
    return SpeechModelState::notInstalled;
}

Task<void> ManagedWhisperServer::installModel(SpeechLanguage language,
                                              SpeechModelInstallObserver onProgress) {
    std::shared_ptr<State> state = state_;
    if (!state->models.install) {
        throw WhisperError(Kind::noModel, "音声認識モデルをここでは導入できません");
    }
    state->installing.push_back(language);
    std::exception_ptr failure;
    try {
        co_await state->models.install(language, std::move(onProgress));
    } catch (...) {
        failure = std::current_exception();
    }
    state->installing.erase(std::find(state->installing.begin(), state->installing.end(), language));
    if (failure) std::rethrow_exception(failure);
    // Warm up with the new model now rather than at the first dictation.
    const auto file = state->modelFile();
    if (const ServerProcess* running = state->process(); file && running && running->model != *file) {
        state->stopProcess();
        state->restartsLeft = 1;
    }
    if (state->downReason()) state->server = server_state::Stopped{};
    start();
}

void ManagedWhisperServer::scheduleWatch(const std::weak_ptr<State>& weak) {
    const auto state = weak.lock();
    if (!state) return;
    state->watchTimer = state->executor.postAfter(state->options.watchInterval, [weak] {
        const auto s = weak.lock();
        if (!s || !s->watching) return;
        s->lookAtProcess();
        scheduleWatch(weak);
    });
}

std::vector<SpeechLanguage> languagesOfModel(const std::filesystem::path& model) {
    std::string name = model.filename().string();
    if (name.ends_with(".bin")) name.resize(name.size() - 4);
    const bool englishOnly = name.ends_with(".en") || name.find(".en-") != std::string::npos ||
                             name.find(".en_") != std::string::npos;
    if (englishOnly) return {SpeechLanguage{"en"}};
    return {SpeechLanguage{"ja"}, SpeechLanguage{"en"}};
}

std::optional<std::filesystem::path> findWhisperServerProgram(
    const std::optional<std::filesystem::path>& configured, std::string_view pathVariable) {
    if (configured) {
        if (isExecutableFile(*configured)) return *configured;
        return std::nullopt;
    }
    return findExecutableInPath("whisper-server", pathVariable);
}

}  // namespace nupo
