// The managed whisper-server with a fake program that speaks the protocol: started on
// loopback with the model, waited for, restarted once, stopped, never left running.

#include "engines/whisper_server/managed_whisper_server.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/speech/local_speech_transcriber.h"
#include "core/async/main_loop_executor.h"
#include "core/async/sleep.h"
#include "engines/whisper_server/whisper_client.h"
#include "engines/whisper_server/whisper_error.h"
#include "engines/whisper_server/whisper_server_recognizer.h"
#include "platform/linux/gstreamer/gst_recording_decoder.h"
#include "platform/linux/gstreamer/support/recordings.h"
#include "platform/linux/process/process_launcher.h"

extern char** environ;

namespace nupo {
namespace {

using namespace nupo::testing;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using Kind = WhisperError::Kind;

// A zombie counts as gone: it has stopped running, and whoever adopted it reaps it in its
// own time.
bool processExists(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z' &&
           line[close + 2] != 'X';
}

// Polls in real time; the processes under test live outside the executor.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds within = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class ManagedWhisperServerTest : public ::testing::Test {
protected:
    ManagedWhisperServerTest() {
        log = folder.path() / "events.log";
        options.program = NUPO_FAKE_WHISPER_SERVER;
        options.childGuard = std::filesystem::path(NUPO_CHILD_GUARD);
        options.startTimeout = 10s;
        options.stopTimeout = 500ms;
        options.pollInterval = 20ms;
        options.watchInterval = 50ms;
    }

    // A "model" file that scripts the fake server.
    std::filesystem::path writeModel(const std::string& name, const std::vector<std::string>& script = {}) {
        const auto path = folder.path() / name;
        std::ofstream out(path);
        out << "log=" << log.string() << '\n';
        for (const auto& line : script) out << line << '\n';
        return path;
    }

    WhisperModelSource models() {
        return WhisperModelSource{
            [this] { return model; }, [](const SpeechLanguage&) { return true; },
            [this](SpeechLanguage language, SpeechModelInstallObserver onProgress) -> Task<void> {
                installs.push_back(language.code);
                if (onProgress) onProgress(SpeechModelInstallProgress{50, 100});
                co_await sleep(50ms);
                model = writeModel("ggml-installed.bin", {"text=新しいモデル"});
            }};
    }

    std::unique_ptr<ManagedWhisperServer> makeServer() {
        return std::make_unique<ManagedWhisperServer>(executor, workers, launcher, models(), options);
    }

    std::vector<std::string> logLines(const std::string& prefix) {
        std::vector<std::string> lines;
        std::ifstream in(log);
        std::string line;
        while (std::getline(in, line)) {
            if (line.starts_with(prefix)) lines.push_back(line);
        }
        return lines;
    }

    WhisperError readyFailure(ManagedWhisperServer& server) {
        try {
            executor.runUntilComplete(server.ready());
        } catch (const WhisperError& error) {
            return error;
        }
        ADD_FAILURE() << "expected a WhisperError";
        return WhisperError(Kind::other, "");
    }

    std::string transcribeThrough(ManagedWhisperServer& server) {
        const auto recording = folder.path() / "rec.wav";
        writeFile(recording, toneWav(0.5));
        WhisperServerRecognizer recognizer(workers, server, std::make_shared<GstRecordingDecoder>());
        LocalSpeechTranscriber transcriber(recognizer);
        return executor.runUntilComplete(transcriber.transcribe(recording, "ja-JP", {}));
    }

    TemporaryFolder folder;
    std::filesystem::path log;
    std::optional<std::filesystem::path> model;
    std::vector<std::string> installs;
    ManagedWhisperServerOptions options;
    ProcessLauncher launcher;
    MainLoopExecutor executor;
    WorkerPool workers;
};

TEST_F(ManagedWhisperServerTest, StartsOnLoopbackWithTheModelAndServesTheTranscriber) {
    model = writeModel("ggml-small.bin");
    auto server = makeServer();
    const std::string url = executor.runUntilComplete(server->ready());
    EXPECT_THAT(url, MatchesRegex("http://127\\.0\\.0\\.1:[0-9]+"));
    const std::string port = url.substr(url.rfind(':') + 1);
    EXPECT_THAT(logLines("start"),
                ElementsAre("start pid=" + std::to_string(*server->processId()) + " port=" + port +
                            " model=" + model->string() + " language=auto host=127.0.0.1"));
    EXPECT_EQ(transcribeThrough(*server), "テストです");
    EXPECT_THAT(logLines("request"), ElementsAre("request language=ja"));

    const pid_t pid = *server->processId();
    server.reset();
    EXPECT_TRUE(eventually([&] { return !processExists(pid); }));
}

TEST_F(ManagedWhisperServerTest, ReadyWaitsWhileTheModelLoads) {
    model = writeModel("ggml-small.bin", {"ready-after-ms=400"});
    auto server = makeServer();
    const std::string url = executor.runUntilComplete(server->ready());
    EXPECT_EQ(WhisperClient().probe(url + "/health", 1s, CancellationToken()), 200);
}

TEST_F(ManagedWhisperServerTest, StartAtLaunchDoesNotWaitAndReadyFindsItRunning) {
    model = writeModel("ggml-small.bin", {"ready-after-ms=200"});
    auto server = makeServer();
    server->start();
    ASSERT_TRUE(server->processId().has_value());
    const pid_t pid = *server->processId();
    executor.runUntilComplete(server->ready());
    EXPECT_EQ(server->processId(), pid);
    EXPECT_EQ(logLines("start").size(), 1u);
}

TEST_F(ManagedWhisperServerTest, RestartsOnceWhenItDiesAndThenStaysDown) {
    model = writeModel("ggml-small.bin");
    auto server = makeServer();
    const std::string first = executor.runUntilComplete(server->ready());
    const pid_t firstPid = *server->processId();
    WhisperClient().probe(first + "/die", 1s, CancellationToken());

    // The watcher notices and starts it again, at a new port.
    executor.runUntil([&] { return server->restartCount() == 1; });
    const std::string second = executor.runUntilComplete(server->ready());
    EXPECT_NE(*server->processId(), firstPid);
    EXPECT_FALSE(processExists(firstPid));
    EXPECT_EQ(transcribeThrough(*server), "テストです");

    WhisperClient().probe(second + "/die", 1s, CancellationToken());
    ASSERT_TRUE(eventually([&] { return !server->isRunning(); }));
    const WhisperError error = readyFailure(*server);
    EXPECT_EQ(error.kind(), Kind::serverNotStarted);
    EXPECT_THAT(error.what(), HasSubstr("whisper-server が停止しました（終了コード 3）"));
    EXPECT_EQ(server->restartCount(), 1);
    EXPECT_EQ(logLines("start").size(), 2u);
}

TEST_F(ManagedWhisperServerTest, AProgramThatExitsAtOnceIsTriedTwiceAndReported) {
    model = writeModel("ggml-small.bin", {"exit-at-start=7"});
    auto server = makeServer();
    const WhisperError error = readyFailure(*server);
    EXPECT_EQ(error.kind(), Kind::serverNotStarted);
    EXPECT_THAT(error.what(), HasSubstr("終了コード 7"));
    EXPECT_EQ(logLines("start").size(), 2u);
    EXPECT_FALSE(server->isRunning());
}

TEST_F(ManagedWhisperServerTest, AProgramThatCannotBeRunIsReported) {
    model = writeModel("ggml-small.bin");
    options.program = folder.path() / "no-such-whisper-server";
    options.childGuard.reset();
    auto server = makeServer();
    const WhisperError error = readyFailure(*server);
    EXPECT_EQ(error.kind(), Kind::serverNotStarted);
    EXPECT_THAT(error.what(), HasSubstr("whisper-server を起動できませんでした"));
}

TEST_F(ManagedWhisperServerTest, NoProgramIsSaidPlainlyWhileTheModelsStillCount) {
    model = writeModel("ggml-small.bin");
    options.program.clear();
    auto server = makeServer();
    const WhisperError error = readyFailure(*server);
    EXPECT_EQ(error.kind(), Kind::serverNotStarted);
    EXPECT_THAT(error.what(), HasSubstr("whisper-server が見つかりません"));
    EXPECT_THAT(readyFailure(*server).what(),
                HasSubstr("whisper-server が見つかりません"));  // said the same again
    EXPECT_EQ(server->modelState(SpeechLanguage{"ja"}), SpeechModelState::installed);
}

TEST_F(ManagedWhisperServerTest, NothingStartsWithoutAModel) {
    auto server = makeServer();
    server->start();
    EXPECT_FALSE(server->processId().has_value());
    EXPECT_EQ(readyFailure(*server).kind(), Kind::noModel);
    EXPECT_TRUE(logLines("start").empty());
}

TEST_F(ManagedWhisperServerTest, StoppingKillsAServerThatIgnoresTheRequest) {
    model = writeModel("ggml-small.bin", {"ignore-sigterm=1"});
    auto server = makeServer();
    executor.runUntilComplete(server->ready());
    const pid_t pid = *server->processId();
    server->stop();
    EXPECT_FALSE(server->isRunning());
    EXPECT_TRUE(eventually([&] { return !processExists(pid); }));
    // A later request starts it again.
    executor.runUntilComplete(server->ready());
    EXPECT_TRUE(server->isRunning());
}

TEST_F(ManagedWhisperServerTest, TheMainLoopKeepsTurningWhileAServerThatIgnoresTheRequestIsStopped) {
    model = writeModel("ggml-small.bin", {"ignore-sigterm=1"});
    options.stopTimeout = 1s;
    auto server = makeServer();
    executor.runUntilComplete(server->ready());
    const pid_t pid = *server->processId();

    server->stop();
    // Jobs run on the loop while the server is still there, until the launcher kills it.
    int turnsWhileItRuns = 0;
    std::function<void()> turn = [&] {
        if (processExists(pid)) ++turnsWhileItRuns;
        executor.postAfter(10ms, turn);
    };
    executor.post(turn);
    executor.runUntil([&] { return !processExists(pid) || turnsWhileItRuns > 1000; });
    EXPECT_GT(turnsWhileItRuns, 1);
    EXPECT_FALSE(processExists(pid));
}

TEST_F(ManagedWhisperServerTest, ItDiesWithUsEvenWhenWeAreKilledOutright) {
    model = writeModel("ggml-small.bin");
    int output[2];
    ASSERT_EQ(::pipe(output), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    std::string holder = NUPO_MANAGED_SERVER_HOLDER, program = NUPO_FAKE_WHISPER_SERVER,
                guard = NUPO_CHILD_GUARD;
    std::string modelPath = model->string();
    char* argv[] = {holder.data(), program.data(), guard.data(), modelPath.data(), nullptr};
    pid_t holderPid = -1;
    ASSERT_EQ(::posix_spawn(&holderPid, holder.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);

    std::string line;
    char c = 0;
    while (::read(output[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(output[0]);
    ASSERT_FALSE(line.empty()) << "the holder did not start its server";
    const pid_t serverPid = std::stoi(line);
    ASSERT_TRUE(processExists(serverPid));

    ::kill(holderPid, SIGKILL);
    int status = 0;
    ::waitpid(holderPid, &status, 0);
    EXPECT_TRUE(eventually([&] { return !processExists(serverPid); }));
}

TEST_F(ManagedWhisperServerTest, ModelStatusFollowsTheModelInUse) {
    struct Case {
        std::optional<std::string> file;
        SpeechModelStatus expected;
    };
    for (const Case& c : {Case{"ggml-large-v3-turbo-q5_0.bin", {true, true, true, true}},
                          Case{"ggml-base.en.bin", {false, true, true, true}},
                          Case{std::nullopt, {false, false, true, true}}}) {
        SCOPED_TRACE(c.file.value_or("none"));
        model.reset();
        if (c.file) model = writeModel(*c.file);
        auto server = makeServer();
        WhisperServerRecognizer recognizer(workers, *server, std::make_shared<GstRecordingDecoder>());
        LocalSpeechTranscriber transcriber(recognizer);
        EXPECT_EQ(executor.runUntilComplete(transcriber.checkModelStatus()), c.expected);
    }
}

TEST_F(ManagedWhisperServerTest, InstallingAModelRestartsTheServerWithIt) {
    model = writeModel("ggml-base.en.bin");
    auto server = makeServer();
    executor.runUntilComplete(server->ready());
    WhisperServerRecognizer recognizer(workers, *server, std::make_shared<GstRecordingDecoder>());
    LocalSpeechTranscriber transcriber(recognizer);

    std::vector<double> progress;
    auto install =
        spawn(executor, transcriber.downloadModel("ja-JP", [&](const SpeechModelInstallProgress& p) {
            progress.push_back(p.fraction());
        }));
    executor.runUntil([&] { return !installs.empty(); });
    EXPECT_EQ(server->modelState(SpeechLanguage{"ja"}), SpeechModelState::installing);
    executor.runUntil([&] { return install.done(); });
    install.result();
    EXPECT_THAT(installs, ElementsAre("ja"));
    EXPECT_THAT(progress, ElementsAre(0.5));
    EXPECT_EQ(server->modelState(SpeechLanguage{"ja"}), SpeechModelState::installed);

    EXPECT_EQ(transcribeThrough(*server), "新しいモデル");
    const auto starts = logLines("start");
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_THAT(starts[1], HasSubstr("model=" + model->string()));
}

TEST(WhisperModelFilesTest, EnglishOnlyModelsServeEnglishOnly) {
    const std::vector<SpeechLanguage> both{{"ja"}, {"en"}}, english{{"en"}};
    for (const char* name : {"ggml-tiny.bin", "ggml-large-v3-turbo-q5_0.bin", "/models/ggml-medium.bin",
                             "model.bin", "ggml-enormous.bin"}) {
        EXPECT_EQ(languagesOfModel(name), both) << name;
    }
    for (const char* name : {"ggml-base.en.bin", "ggml-small.en-q5_1.bin", "/x/ggml-tiny.en.bin"}) {
        EXPECT_EQ(languagesOfModel(name), english) << name;
    }
}

TEST(WhisperModelFilesTest, TheProgramIsFoundOnThePathOrWhereConfigured) {
    TemporaryFolder folder;
    const auto bin = folder.path() / "bin";
    std::filesystem::create_directories(bin);
    const auto program = bin / "whisper-server";
    writeFile(program, {'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'});
    const auto notExecutable = folder.path() / "whisper-server-copy";
    writeFile(notExecutable, {'x'});

    // Not executable yet.
    EXPECT_EQ(findWhisperServerProgram(std::nullopt, bin.string()), std::nullopt);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    EXPECT_EQ(findWhisperServerProgram(std::nullopt, "/nonexistent::relative/bin:" + bin.string()), program);
    EXPECT_EQ(findWhisperServerProgram(std::nullopt, "/nonexistent"), std::nullopt);
    EXPECT_EQ(findWhisperServerProgram(program, ""), program);
    // A configured program that cannot run is not replaced by another one behind the user's back.
    EXPECT_EQ(findWhisperServerProgram(notExecutable, bin.string()), std::nullopt);
}

}  // namespace
}  // namespace nupo
