// How the desktop program picks its speech engine from the engine settings and this PC, and
// what the engines it builds do when nothing usable is there.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "app/speech/local_speech_transcriber.h"
#include "core/async/main_loop_executor.h"
#include "core/model/uuid.h"
#include "core/pipeline/local_dictation_error.h"
#include "engines/whisper_server/whisper_error.h"
#include "main/desktop_engines.h"
#include "platform/linux/gstreamer/gst_recording_decoder.h"
#include "platform/linux/process/process_launcher.h"

namespace nupo {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using Kind = SpeechEnginePlan::Kind;

class EngineChoice : public ::testing::Test {
protected:
    EngineChoice() : root_(fs::temp_directory_path() / ("nupo-engines-" + Uuid::random().toString())) {
        fs::create_directories(root_ / "bin");
        fs::create_directories(root_ / "empty");
    }
    ~EngineChoice() override { fs::remove_all(root_); }

    fs::path program(const std::string& name, bool executable = true) {
        const fs::path file = root_ / "bin" / name;
        std::ofstream(file) << "#!/bin/sh\n";
        ::chmod(file.c_str(), executable ? 0755 : 0644);
        return file;
    }

    // The engines of `settings`, with `pathVariable` as PATH.
    std::unique_ptr<DesktopEngines> makeEngines(const EngineSettings& settings,
                                                const std::string& pathVariable = "") {
        return std::make_unique<DesktopEngines>(
            loop_, launcher_,
            DesktopEngineOptions{settings, pathVariable, root_ / "models", std::nullopt,
                                 std::make_shared<GstRecordingDecoder>()});
    }

    fs::path root_;
    MainLoopExecutor loop_;
    ProcessLauncher launcher_;
};

struct UrlCase {
    const char* name;
    SpeechEngineKind kind;
    const char* url;
    const char* usedUrl;
    bool allowRemote;
    Kind expected;
    WhisperApi api;
    const char* inRefusalOrSummary;
};

class ServerAddressChoice : public EngineChoice, public ::testing::WithParamInterface<UrlCase> {};

TEST_P(ServerAddressChoice, TheAddressIsCheckedBeforeUse) {
    const UrlCase& c = GetParam();
    EngineSettings settings;
    settings.speechEngine = c.kind;
    settings.speechServerUrl = c.url;
    settings.allowRemoteEngines = c.allowRemote;
    const SpeechEnginePlan plan = planSpeechEngine(settings, (root_ / "bin").string());
    EXPECT_EQ(plan.kind, c.expected) << plan.summary;
    if (c.expected == Kind::external) {
        EXPECT_EQ(plan.api, c.api);
        EXPECT_EQ(plan.url, c.usedUrl);
        EXPECT_THAT(plan.summary, HasSubstr(c.inRefusalOrSummary));
    } else {
        EXPECT_THAT(plan.refusal, HasSubstr("音声認識サーバーの URL を使えません"));
        EXPECT_THAT(plan.refusal, HasSubstr(c.inRefusalOrSummary));
        EXPECT_THAT(plan.summary, HasSubstr("refused"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, ServerAddressChoice,
    ::testing::Values(
        UrlCase{"Loopback", SpeechEngineKind::whisperServer, "http://127.0.0.1:8080", "http://127.0.0.1:8080",
                false, Kind::external, WhisperApi::inference, "whisper-server at http://127.0.0.1:8080"},
        UrlCase{"TrimmedLocalhost", SpeechEngineKind::whisperServer, "  http://localhost:8080 ",
                "http://localhost:8080", false, Kind::external, WhisperApi::inference,
                "at http://localhost:8080"},
        UrlCase{"OpenAiStyle", SpeechEngineKind::openAiTranscription, "http://[::1]:9000/v1",
                "http://[::1]:9000/v1", false, Kind::external, WhisperApi::openAiTranscriptions,
                "OpenAI-style"},
        UrlCase{"AnotherMachineAllowed", SpeechEngineKind::whisperServer, "http://192.168.1.5:8080",
                "http://192.168.1.5:8080", true, Kind::external, WhisperApi::inference,
                "recordings leave this PC"},
        UrlCase{"AnotherMachine", SpeechEngineKind::whisperServer, "http://192.168.1.5:8080",
                "http://192.168.1.5:8080", false, Kind::refused, WhisperApi::inference,
                "別の PC のエンジンは許可されていません"},
        // Some resolvers read this as loopback; an address we accept must mean one thing.
        UrlCase{"AmbiguousLoopbackSpelling", SpeechEngineKind::whisperServer, "http://127.1:8080",
                "http://127.1:8080", false, Kind::refused, WhisperApi::inference, "127.1"},
        UrlCase{"Credentials", SpeechEngineKind::whisperServer, "http://me:secret@127.0.0.1:8080",
                "http://me:secret@127.0.0.1:8080", false, Kind::refused, WhisperApi::inference, "パスワード"},
        UrlCase{"Empty", SpeechEngineKind::openAiTranscription, "", "", false, Kind::refused,
                WhisperApi::openAiTranscriptions, "URL が入力されていません"}),
    [](const ::testing::TestParamInfo<UrlCase>& info) { return std::string(info.param.name); });

TEST_F(EngineChoice, TheManagedServerIsTheProgramFoundOnPathOrTheConfiguredOne) {
    EngineSettings settings;
    const fs::path onPath = program("whisper-server");
    SpeechEnginePlan plan =
        planSpeechEngine(settings, (root_ / "empty").string() + ":" + (root_ / "bin").string());
    EXPECT_EQ(plan.kind, Kind::managed);
    EXPECT_EQ(plan.program, onPath);

    settings.whisperServerPath = program("my-whisper").string();
    plan = planSpeechEngine(settings, (root_ / "empty").string());
    EXPECT_EQ(plan.kind, Kind::managed);
    EXPECT_EQ(plan.program, root_ / "bin" / "my-whisper");

    // A configured file that cannot run is refused, even with another on PATH: it is not the
    // one the user asked for.
    settings.whisperServerPath = program("not-runnable", false).string();
    plan = planSpeechEngine(settings, (root_ / "bin").string());
    EXPECT_EQ(plan.kind, Kind::refused);
    EXPECT_THAT(plan.refusal, HasSubstr("not-runnable」を実行できません"));
    EXPECT_THAT(plan.summary, HasSubstr("is not an executable file"));
}

TEST_F(EngineChoice, WithoutWhisperServerEveryDictationIsRefusedWithWhatToDo) {
    EngineSettings settings;
    program("whisper-server", false);
    const SpeechEnginePlan plan = planSpeechEngine(settings, (root_ / "bin").string());
    EXPECT_EQ(plan.kind, Kind::refused);
    EXPECT_THAT(plan.refusal, HasSubstr("whisper-server が見つかりません"));
    EXPECT_THAT(plan.summary, HasSubstr("no whisper-server program found"));
}

TEST(LanguageModelChoice, TheLogSaysWhichServerOrWhyNot) {
    EngineSettings settings;
    EXPECT_THAT(describeLanguageModelChoice(settings), HasSubstr("none configured"));
    settings.languageModelUrl = " http://127.0.0.1:11434/v1 ";
    settings.languageModel = "qwen2.5:7b";
    EXPECT_EQ(describeLanguageModelChoice(settings),
              "language model: OpenAI-compatible chat server at http://127.0.0.1:11434/v1, model qwen2.5:7b");
    settings.languageModelUrl = "http://10.0.0.2:8080";
    EXPECT_THAT(describeLanguageModelChoice(settings), HasSubstr("is refused"));
    settings.allowRemoteEngines = true;
    EXPECT_THAT(describeLanguageModelChoice(settings), HasSubstr("text leaves this PC"));
}

// ---- The stand-in server of a refused plan ---------------------------------------------------

struct FakeModels {
    std::optional<fs::path> file;
    std::vector<std::string> installed;

    WhisperModelSource source() {
        WhisperModelSource models;
        models.modelFile = [this] { return file; };
        models.canInstall = [](const SpeechLanguage& language) {
            return language.code == "ja" || language.code == "en";
        };
        models.install = [this](SpeechLanguage language, SpeechModelInstallObserver) -> Task<void> {
            installed.push_back(language.code);
            file = fs::path("/models/ggml-small.bin");
            co_return;
        };
        return models;
    }
};

TEST(RefusedWhisperServerTest, ItsModelsAreTheManagersWhileEveryRequestIsRefused) {
    MainLoopExecutor loop;
    FakeModels models;
    RefusedWhisperServer server("whisper-server が見つかりません", models.source());
    EXPECT_EQ(server.supportedLanguages(), (std::vector<SpeechLanguage>{{"ja"}, {"en"}}));
    EXPECT_EQ(server.modelState({"ja"}), SpeechModelState::notInstalled);

    models.file = fs::path("/models/ggml-base.en.bin");
    EXPECT_EQ(server.modelState({"en"}), SpeechModelState::installed);
    EXPECT_EQ(server.modelState({"ja"}), SpeechModelState::notInstalled);

    loop.runUntilComplete(server.installModel({"ja"}, {}));
    EXPECT_EQ(models.installed, std::vector<std::string>{"ja"});
    EXPECT_EQ(server.modelState({"ja"}), SpeechModelState::installed);

    try {
        loop.runUntilComplete(server.ready());
        FAIL() << "ready() answered";
    } catch (const WhisperError& error) {
        EXPECT_EQ(error.kind(), WhisperError::Kind::serverNotStarted);
        EXPECT_STREQ(error.what(), "whisper-server が見つかりません");
    }
}

TEST(RefusedWhisperServerTest, ARefusedAddressCountsAsServedSoTheDictationReachesTheRefusal) {
    MainLoopExecutor loop;
    RefusedWhisperServer server("音声認識サーバーの URL を使えません", std::nullopt);
    EXPECT_EQ(server.modelState({"ja"}), SpeechModelState::installed);
    EXPECT_EQ(server.modelState({"en"}), SpeechModelState::installed);
    loop.runUntilComplete(server.installModel({"ja"}, {}));
}

TEST_F(EngineChoice, ADictationWithARefusedAddressFailsWithTheReasonAndNoLanguageModelIsConfigured) {
    MainLoopExecutor& loop = loop_;
    EngineSettings settings;
    settings.speechEngine = SpeechEngineKind::whisperServer;
    settings.speechServerUrl = "http://203.0.113.9:8080";
    const auto owned = makeEngines(settings);
    DesktopEngines& engines = *owned;
    EXPECT_EQ(engines.managedServer(), nullptr);
    EXPECT_EQ(engines.languageModel().availability().state, EngineAvailability::State::notConfigured);

    const fs::path recording = root_ / "recording.m4a";
    std::ofstream(recording) << "audio";
    LocalSpeechTranscriber transcriber(engines.speechRecognizer());
    try {
        loop.runUntilComplete(transcriber.transcribe(recording, "ja-JP", {}));
        FAIL() << "the dictation went through";
    } catch (const LocalDictationError& error) {
        EXPECT_THAT(error.errorDescription(), HasSubstr("「203.0.113.9」はこの PC ではなく"));
    }
}

TEST_F(EngineChoice, AManagedServerWithoutAModelIsNotStartedAndAChatServerIsAskedOnlyOnLoopback) {
    EngineSettings settings;
    settings.whisperServerPath = program("whisper-server").string();
    settings.languageModelUrl = "http://192.0.2.1:8080";
    const auto owned = makeEngines(settings);
    DesktopEngines& engines = *owned;
    ASSERT_NE(engines.managedServer(), nullptr);
    engines.start();
    EXPECT_FALSE(engines.managedServer()->isRunning());
    const EngineAvailability availability = engines.languageModel().availability();
    EXPECT_EQ(availability.state, EngineAvailability::State::unavailable);
    EXPECT_FALSE(availability.reason.empty());

    // The settings hand it another engine: none at all.
    settings.languageModelUrl = " ";
    engines.useLanguageModel(settings);
    EXPECT_EQ(engines.languageModel().availability().state, EngineAvailability::State::notConfigured);
}

// ---- A change of the engine settings -------------------------------------------------------

TEST_F(EngineChoice, AChangedSpeechEngineTakesOverAtOnceAndAnUnrelatedChangeKeepsIt) {
    EngineSettings settings;
    settings.speechEngine = SpeechEngineKind::whisperServer;
    settings.speechServerUrl = "http://203.0.113.9:8080";
    const auto owned = makeEngines(settings, (root_ / "bin").string());
    DesktopEngines& engines = *owned;
    engines.start();
    SpeechRecognizer& recognizer = engines.speechRecognizer();
    EXPECT_THAT(recognizer.unavailableReason().value_or(""), HasSubstr("「サーバーの URL」"));

    // The user's own server: its model is its own, nothing is missing.
    settings.speechServerUrl = "http://127.0.0.1:9";
    EXPECT_TRUE(engines.useSpeechEngine(settings));
    EXPECT_EQ(engines.speechPlan().kind, Kind::external);
    EXPECT_EQ(recognizer.unavailableReason(), std::nullopt);
    EXPECT_EQ(loop_.runUntilComplete(recognizer.modelState({"ja"})), SpeechModelState::installed);

    // The program's own whisper-server, without a model yet.
    settings.speechEngine = SpeechEngineKind::managedWhisper;
    program("whisper-server");
    EXPECT_TRUE(engines.useSpeechEngine(settings));
    ManagedWhisperServer* managed = engines.managedServer();
    ASSERT_NE(managed, nullptr);
    EXPECT_EQ(recognizer.unavailableReason(), std::string(noWhisperModelMessage));
    EXPECT_EQ(loop_.runUntilComplete(recognizer.modelState({"ja"})), SpeechModelState::notInstalled);

    // Only the chat server changes: the speech engine stays as it is.
    settings.languageModelUrl = "http://127.0.0.1:11434/v1";
    EXPECT_FALSE(engines.useSpeechEngine(settings));
    EXPECT_EQ(engines.managedServer(), managed);

    settings.speechEngine = SpeechEngineKind::openAiTranscription;
    settings.speechServerUrl = "";
    EXPECT_TRUE(engines.useSpeechEngine(settings));
    EXPECT_EQ(engines.managedServer(), nullptr);
    EXPECT_THAT(recognizer.unavailableReason().value_or(""), HasSubstr("URL が入力されていません"));
}

TEST_F(EngineChoice, EachRefusalSaysWhatIsMissingAndWhereToSetIt) {
    struct Case {
        const char* name;
        SpeechEngineKind kind;
        const char* url;
        bool configuredProgram;
        std::vector<const char*> said;
    };
    const std::vector<Case> cases = {
        {"no program and no model",
         SpeechEngineKind::managedWhisper,
         "",
         false,
         {"whisper-server と音声認識モデルがありません", "PATH", "「権限・AI 状態」"}},
        {"a configured program that cannot run",
         SpeechEngineKind::managedWhisper,
         "",
         true,
         {"not-runnable」を実行できません", "「whisper-server の場所」", "「権限・AI 状態」"}},
        {"no address",
         SpeechEngineKind::whisperServer,
         "",
         false,
         {"URL が入力されていません", "「サーバーの URL」", "「権限・AI 状態」"}},
        {"another machine's address",
         SpeechEngineKind::whisperServer,
         "http://192.0.2.7:8080",
         false,
         {"192.0.2.7", "「サーバーの URL」"}},
    };
    const fs::path notRunnable = program("not-runnable", false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineSettings settings;
        settings.speechEngine = c.kind;
        settings.speechServerUrl = c.url;
        if (c.configuredProgram) settings.whisperServerPath = notRunnable.string();
        const std::optional<std::string> reason =
            makeEngines(settings, (root_ / "empty").string())->speechRecognizer().unavailableReason();
        ASSERT_TRUE(reason.has_value());
        for (const char* part : c.said) EXPECT_THAT(*reason, HasSubstr(part));
    }
}

}  // namespace
}  // namespace nupo
