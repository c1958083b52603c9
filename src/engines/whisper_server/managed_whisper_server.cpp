#include "engines/whisper_server/managed_whisper_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include "core/async/sleep.h"
#include "core/io/executable_file.h"
#include "engines/whisper_server/whisper_client.h"
#include "engines/whisper_server/whisper_error.h"

extern char** environ;

namespace nupo {

namespace {

using Kind = WhisperError::Kind;

constexpr auto probeTimeout = std::chrono::milliseconds(500);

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

std::string exitText(int status) {
    if (WIFEXITED(status)) return "終了コード " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "シグナル " + std::to_string(WTERMSIG(status));
    return "状態 " + std::to_string(status);
}

bool hasExited(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

// Kills what is left of the group while its leader's zombie still holds the group's id, then
// reaps the leader.
int reapGroup(pid_t pid) {
    ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

bool contains(const std::vector<SpeechLanguage>& languages, const SpeechLanguage& language) {
    return std::find(languages.begin(), languages.end(), language) != languages.end();
}

}  // namespace

struct ManagedWhisperServer::State {
    State(Executor& e, WorkerPool& w, WhisperModelSource m, ManagedWhisperServerOptions o)
        : executor(e), workers(w), models(std::move(m)), options(std::move(o)) {}

    Executor& executor;
    WorkerPool& workers;
    WhisperModelSource models;
    ManagedWhisperServerOptions options;

    pid_t pid = -1;
    int port = 0;
    std::filesystem::path model;
    Instant startedAt{};
    bool answered = false;
    // Set when the process died by itself and was not restarted.
    std::optional<std::string> downBecause;
    // Why the last start failed; the next request tries again.
    std::optional<std::string> startFailure;
    int restartsLeft = 1;
    int restarts = 0;
    std::vector<SpeechLanguage> installing;
    TimerId watchTimer = 0;
    bool watching = false;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }

    std::optional<std::filesystem::path> modelFile() const {
        return models.modelFile ? models.modelFile() : std::nullopt;
    }

    void spawnProcess(const std::filesystem::path& modelPath) {
        if (options.program.empty()) {
            throw WhisperError(
                Kind::serverNotStarted,
                "whisper-server が見つかりません。whisper.cpp の whisper-server を PATH の通ったフォルダに"
                "置くか、設定でその場所を指定してください");
        }
        port = freeLoopbackPort();
        if (port == 0)
            throw WhisperError(Kind::serverNotStarted, "whisper-server に使えるポートが見つかりません");
        std::vector<std::string> arguments;
        if (options.childGuard) {
            arguments = {options.childGuard->string(), std::to_string(::getpid())};
        }
        for (std::string argument : {options.program.string(), std::string("-m"), modelPath.string(),
                                     std::string("-l"), std::string("auto"), std::string("--host"),
                                     std::string("127.0.0.1"), std::string("--port"), std::to_string(port)}) {
            arguments.push_back(std::move(argument));
        }
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes,
                                 POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        posix_spawnattr_setpgroup(&attributes, 0);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        // Ignored signals stay ignored across exec; the server must hear these.
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int signal : {SIGPIPE, SIGTERM, SIGINT, SIGHUP}) sigaddset(&defaults, signal);
        posix_spawnattr_setsigdefault(&attributes, &defaults);

        pid_t child = -1;
        const int error = ::posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (error != 0) {
            throw WhisperError(Kind::serverNotStarted, "whisper-server を起動できませんでした（" +
                                                           std::string(std::strerror(error)) + "）");
        }
        pid = child;
        model = modelPath;
        startedAt = executor.now();
        answered = false;
        downBecause.reset();
    }

    // Whether the process has ended by itself (it is reaped then).
    bool reapIfEnded() {
        if (pid <= 0 || !hasExited(pid)) return false;
        const int status = reapGroup(pid);
        pid = -1;
        downBecause = exitText(status);
        return true;
    }

    void terminate() {
        if (pid <= 0) return;
        ::kill(-pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + options.stopTimeout;
        while (!hasExited(pid) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        reapGroup(pid);
        pid = -1;
        answered = false;
    }

    // After the process died: one restart, given back once a server has run for a while.
    void restartAfterDeath() {
        if (executor.now() - startedAt >= options.stableRunTime) restartsLeft = 1;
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
};

ManagedWhisperServer::ManagedWhisperServer(Executor& executor, WorkerPool& workers, WhisperModelSource models,
                                           ManagedWhisperServerOptions options)
    : state_(std::make_shared<State>(executor, workers, std::move(models), std::move(options))) {}

ManagedWhisperServer::~ManagedWhisperServer() { stop(); }

void ManagedWhisperServer::start() {
    State& s = *state_;
    if (s.pid > 0 && !s.reapIfEnded()) return;
    const auto file = s.modelFile();
    if (!file) return;
    try {
        s.spawnProcess(*file);
        s.startFailure.reset();
    } catch (const WhisperError& error) {
        s.startFailure = error.what();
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
    s.terminate();
    s.restartsLeft = 1;
    s.downBecause.reset();
}

bool ManagedWhisperServer::isRunning() const { return state_->pid > 0 && !hasExited(state_->pid); }

std::optional<pid_t> ManagedWhisperServer::processId() const {
    if (state_->pid <= 0) return std::nullopt;
    return state_->pid;
}

std::optional<std::string> ManagedWhisperServer::baseUrl() const {
    if (state_->pid <= 0) return std::nullopt;
    return state_->url();
}

int ManagedWhisperServer::restartCount() const { return state_->restarts; }

Task<std::string> ManagedWhisperServer::ready() {
    std::shared_ptr<State> state = state_;
    const auto file = state->modelFile();
    if (!file) {
        throw WhisperError(
            Kind::noModel,
            "音声認識モデルが導入されていません。設定画面の「権限・AI 状態」から導入してください");
    }
    if (state->reapIfEnded()) state->restartAfterDeath();
    if (state->pid > 0 && state->model != *file) {
        // A newly installed model: the server is started again with it.
        state->terminate();
        state->restartsLeft = 1;
        state->downBecause.reset();
    }
    if (state->pid <= 0) {
        if (state->downBecause) {
            throw WhisperError(Kind::serverNotStarted,
                               "whisper-server が停止しました（" + *state->downBecause + "）");
        }
        start();
        if (state->pid <= 0) {
            throw WhisperError(Kind::serverNotStarted,
                               state->startFailure.value_or("whisper-server を起動できませんでした"));
        }
    }

    while (!state->answered) {
        // The watcher may have seen the death (and used the restart) while we waited.
        if (state->reapIfEnded()) state->restartAfterDeath();
        if (state->pid <= 0) {
            if (!state->downBecause)
                throw WhisperError(Kind::serverNotStarted, "whisper-server は停止されました");
            throw WhisperError(Kind::serverNotStarted,
                               "whisper-server が起動中に終了しました（" + *state->downBecause + "）");
        }
        const pid_t probed = state->pid;
        auto job = [url = state->url() + "/health"](const CancellationToken& token) {
            return WhisperClient().probe(url, probeTimeout, token);
        };
        const std::optional<long> status = co_await runOnWorker(state->workers, std::move(job));
        // Servers without /health answer 404 once they listen, and they listen only once
        // the model is loaded; 503 means still loading.
        if (probed == state->pid && status && (*status == 200 || *status == 404)) {
            state->answered = true;
            break;
        }
        if (state->executor.now() - state->startedAt > state->options.startTimeout) {
            state->terminate();
            throw WhisperError(Kind::serverNotStarted, "whisper-server が時間内に準備できませんでした");
        }
        co_await sleep(state->options.pollInterval);
    }
    co_return state->url();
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
    if (file && state->pid > 0 && state->model != *file) {
        state->terminate();
        state->restartsLeft = 1;
    }
    state->downBecause.reset();
    start();
}

void ManagedWhisperServer::scheduleWatch(const std::weak_ptr<State>& weak) {
    const auto state = weak.lock();
    if (!state) return;
    state->watchTimer = state->executor.postAfter(state->options.watchInterval, [weak] {
        const auto s = weak.lock();
        if (!s || !s->watching) return;
        if (s->reapIfEnded()) s->restartAfterDeath();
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
