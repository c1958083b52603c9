#include "app/speech/local_speech_transcriber.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/dictation_error_of.h"
#include "core/async/manual_executor.h"
#include "core/async/spawn.h"
#include "core/pipeline/local_dictation_error.h"
#include "core/text/text.h"
#include "platform/fake/fake_speech_recognizer.h"

namespace nupo {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

SpeechTranscriptionResult finalResult(std::string text) { return {std::move(text), true}; }
SpeechTranscriptionResult partialResult(std::string text) { return {std::move(text), false}; }

class LocalSpeechTranscriberTest : public ::testing::Test {
protected:
    LocalSpeechTranscriberTest() {
        engine.supportedIdentifiers = {"ja", "en"};
        engine.installedIdentifiers = {"ja", "en"};
    }

    ~LocalSpeechTranscriberTest() override {
        // Every task has ended and released the engine's objects.
        executor.runUntilNothingScheduled();
        EXPECT_EQ(engine.transcriptionsAlive, 0);
        EXPECT_EQ(engine.analysesRunning, 0);
    }

    TaskHandle<std::string> start(std::string locale = "ja-JP", std::vector<std::string> terms = {}) {
        auto handle = spawn(executor, transcriber.transcribe("/tmp/nupo-2-audio/rec.m4a", std::move(locale),
                                                             std::move(terms)));
        executor.runUntilIdle();
        return handle;
    }

    std::string transcribe(std::string locale = "ja-JP", std::vector<std::string> terms = {}) {
        return executor.runUntilComplete(
            transcriber.transcribe("/tmp/nupo-2-audio/rec.m4a", std::move(locale), std::move(terms)));
    }

    LocalDictationError dictationErrorOf(std::string locale = "ja-JP") {
        try {
            transcribe(std::move(locale));
        } catch (const LocalDictationError& error) {
            return error;
        }
        ADD_FAILURE() << "expected a LocalDictationError";
        return LocalDictationError::emptyTranscript();
    }

    ManualExecutor executor;
    fake::FakeSpeechRecognizer engine;
    LocalSpeechTranscriber transcriber{engine};
};

using nupo::testing::errorOf;

// ---- Language and model checks ---------------------------------------------------------------

TEST_F(LocalSpeechTranscriberTest, UnsupportedLocaleFailsBeforeAnythingIsLoaded) {
    engine.supportedIdentifiers = {"en"};
    EXPECT_EQ(dictationErrorOf("ja-JP"), LocalDictationError::speechRecognitionFailed(
                                             "言語「ja-JP」はこの PC でサポートされていません"));
    EXPECT_THAT(engine.calls, ElementsAre("supportedLanguages"));
}

TEST_F(LocalSpeechTranscriberTest, RequestedIdentifierIsQuotedAsGiven) {
    engine.supportedIdentifiers = {};
    EXPECT_EQ(dictationErrorOf("ja_jp"), LocalDictationError::speechRecognitionFailed(
                                             "言語「ja_jp」はこの PC でサポートされていません"));
}

TEST_F(LocalSpeechTranscriberTest, LocaleIdentifiersMapToTheEngineLanguage) {
    const std::vector<SpeechLanguage> supported{{"ja"}, {"en"}};
    struct Case {
        std::string identifier;
        std::optional<SpeechLanguage> language;
    };
    for (const Case& c :
         {Case{"ja-JP", SpeechLanguage{"ja"}}, Case{"ja_jp", SpeechLanguage{"ja"}},
          Case{"JA", SpeechLanguage{"ja"}}, Case{"en-GB", SpeechLanguage{"en"}}, Case{"jav-ID", std::nullopt},
          Case{"fr-FR", std::nullopt}, Case{"", std::nullopt}, Case{"-JP", std::nullopt}}) {
        SCOPED_TRACE(c.identifier);
        EXPECT_EQ(LocalSpeechTranscriber::equivalentLanguage(c.identifier, supported), c.language);
    }
}

TEST_F(LocalSpeechTranscriberTest, UninstalledModelNamesTheLanguage) {
    struct Case {
        std::string identifier;
        std::string displayName;
    };
    for (const Case& c :
         {Case{"en-US", "英語"}, Case{"ja-JP", "日本語"}, Case{"en-GB", "英語"}, Case{"fr-FR", "日本語"}}) {
        SCOPED_TRACE(c.identifier);
        engine.supportedIdentifiers = {c.identifier};
        engine.installedIdentifiers = {};
        engine.calls.clear();
        EXPECT_EQ(dictationErrorOf(c.identifier),
                  LocalDictationError::speechModelNotInstalled(c.displayName));
        EXPECT_EQ(engine.callCount("startTranscription"), 0);
    }
}

TEST_F(LocalSpeechTranscriberTest, ModelStillInstallingIsNotInstalled) {
    engine.modelStates["ja"] = SpeechModelState::installing;
    EXPECT_EQ(dictationErrorOf(), LocalDictationError::speechModelNotInstalled("日本語"));
}

TEST_F(LocalSpeechTranscriberTest, EngineQueriesThatFailBecomeRecognitionFailures) {
    struct Case {
        std::string name;
        std::function<void(fake::FakeSpeechRecognizer&)> script;
        std::string description;
    };
    const std::vector<Case> cases{
        {"supported languages", [](auto& e) { e.supportedLanguagesFailure = "サーバーに接続できません"; },
         "サーバーに接続できません"},
        {"model state", [](auto& e) { e.modelStateFailure = "models folder unreadable"; },
         "models folder unreadable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::FakeSpeechRecognizer failing;
        failing.supportedIdentifiers = {"ja"};
        failing.installedIdentifiers = {"ja"};
        c.script(failing);
        LocalSpeechTranscriber local(failing);
        try {
            executor.runUntilComplete(local.transcribe("/tmp/rec.m4a", "ja-JP", {}));
            ADD_FAILURE() << "expected an error";
        } catch (const LocalDictationError& error) {
            EXPECT_EQ(error, LocalDictationError::speechRecognitionFailed(c.description));
        }
        EXPECT_EQ(failing.callCount("startTranscription"), 0);
    }
}

// ---- The request ----------------------------------------------------------------------------

TEST_F(LocalSpeechTranscriberTest, CallsTheEngineInOrder) {
    transcribe("en-US");
    EXPECT_THAT(engine.calls, ElementsAre("supportedLanguages", "modelState en",
                                          "startTranscription en /tmp/nupo-2-audio/rec.m4a"));
}

TEST_F(LocalSpeechTranscriberTest, ContextualTermsBecomeTheHintsInTheirOrder) {
    transcribe("ja-JP", {"nupo 2", "ヌポ"});
    transcribe("ja-JP", {});
    ASSERT_EQ(engine.requests.size(), 2u);
    EXPECT_EQ(engine.requests[0],
              (SpeechTranscriptionRequest{"/tmp/nupo-2-audio/rec.m4a", {"ja"}, {"nupo 2", "ヌポ"}}));
    EXPECT_THAT(engine.requests[1].hints, IsEmpty());
}

TEST_F(LocalSpeechTranscriberTest, TranscriptionThatCannotStartFailsAsItComes) {
    engine.startFailure = "no such file";
    try {
        transcribe();
        ADD_FAILURE() << "expected an error";
    } catch (const LocalDictationError&) {
        ADD_FAILURE() << "not ours to rename";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "no such file");
    }
}

// ---- Result assembly -------------------------------------------------------------------------

TEST_F(LocalSpeechTranscriberTest, FinalSegmentsAreJoinedWithoutSeparator) {
    engine.results = {{milliseconds(100), finalResult("今日は")},
                      {milliseconds(200), finalResult("")},
                      {milliseconds(300), finalResult(" 晴れです")}};
    EXPECT_EQ(transcribe(), "今日は 晴れです");
}

TEST_F(LocalSpeechTranscriberTest, PreviewsAreSkipped) {
    engine.results = {{milliseconds(100), partialResult("きょう")},
                      {milliseconds(200), finalResult("今日")},
                      {milliseconds(300), partialResult("は")}};
    EXPECT_EQ(transcribe(), "今日");
}

TEST_F(LocalSpeechTranscriberTest, NoFinalResultGivesEmptyText) {
    engine.results = {{milliseconds(100), partialResult("えっと")}};
    EXPECT_EQ(transcribe(), "");
    engine.results = {};
    EXPECT_EQ(transcribe(), "");
}

TEST_F(LocalSpeechTranscriberTest, FinalResultThatIsNotUtf8BecomesRecognitionFailure) {
    // A broken preview is dropped like any preview; a broken final result never reaches the core.
    engine.results = {{milliseconds(100), partialResult("\xE3\x81")},
                      {milliseconds(200), finalResult("今日\xFF")}};
    EXPECT_EQ(dictationErrorOf(), LocalDictationError::speechRecognitionFailed(
                                      text::InvalidUtf8Error("音声認識の結果", 6).what()));
    EXPECT_EQ(engine.cancelCalls, 1);
}

// ---- Time limit --------------------------------------------------------------------------------

TEST_F(LocalSpeechTranscriberTest, RecognitionEndingAfter44SecondsReturnsItsText) {
    engine.analysisDuration = seconds(44);
    engine.results = {{seconds(43), finalResult("長い話")}};
    auto handle = start();
    executor.advance(seconds(44));
    ASSERT_TRUE(handle.done());
    EXPECT_EQ(handle.result(), "長い話");
    EXPECT_EQ(engine.cancelCalls, 0);
}

TEST_F(LocalSpeechTranscriberTest, RecognitionStillRunningAt45SecondsTimesOutAndIsStopped) {
    engine.analysisHangs = true;
    engine.results = {{seconds(1), finalResult("聞こえた分")}};
    auto handle = start();
    executor.advance(seconds(45) - milliseconds(1));
    EXPECT_FALSE(handle.done());
    executor.advance(milliseconds(1));
    executor.runUntilIdle();
    ASSERT_TRUE(handle.done());
    EXPECT_EQ(errorOf(handle), LocalDictationError::timedOut("文字起こしが時間内に完了しませんでした"));
    EXPECT_EQ(engine.waitCancellations, 1);
    EXPECT_EQ(engine.cancelCalls, 1);
}

TEST_F(LocalSpeechTranscriberTest, TheLimitCountsFromTheStartOfTheRecognition) {
    // Results keep coming, but the whole recognition takes longer than the limit.
    engine.analysisDuration = seconds(50);
    engine.results = {
        {seconds(20), finalResult("一")}, {seconds(40), finalResult("二")}, {seconds(48), finalResult("三")}};
    auto handle = start();
    executor.advance(seconds(45));
    executor.runUntilIdle();
    ASSERT_TRUE(handle.done());
    EXPECT_TRUE(errorOf(handle).is<LocalDictationError::TimedOut>());
    EXPECT_EQ(engine.cancelCalls, 1);
}

// ---- Cancellation ------------------------------------------------------------------------------

TEST_F(LocalSpeechTranscriberTest, CancellingTheCallerStopsTheTranscription) {
    engine.analysisHangs = true;
    auto handle = start();
    executor.advance(seconds(3));
    handle.cancel();
    executor.runUntilIdle();
    ASSERT_TRUE(handle.done());
    EXPECT_THROW(handle.result(), CancellationError);
    EXPECT_EQ(engine.waitCancellations, 1);
    EXPECT_EQ(engine.cancelCalls, 1);
    // The 45 s timer went with the race: nothing fires later.
    EXPECT_EQ(executor.pendingTimers(), 0u);
}

TEST_F(LocalSpeechTranscriberTest, QueryFailingOnceTheCallerIsCancelledStaysCancellation) {
    for (bool modelQuery : {false, true}) {
        SCOPED_TRACE(modelQuery ? "model state" : "supported languages");
        engine.supportedLanguagesFailure.reset();
        engine.modelStateFailure.reset();
        if (modelQuery) {
            engine.modelStateFailure = "request aborted";
        } else {
            engine.supportedLanguagesFailure = "request aborted";
        }
        auto handle = spawn(executor, transcriber.transcribe("/tmp/rec.m4a", "ja-JP", {}));
        handle.cancel();
        executor.runUntilIdle();
        ASSERT_TRUE(handle.done());
        EXPECT_THROW(handle.result(), CancellationError);
    }
}

// ---- Failures ----------------------------------------------------------------------------------

TEST_F(LocalSpeechTranscriberTest, FailingTranscriptionBecomesRecognitionFailureAndIsStopped) {
    engine.results = {{milliseconds(100), finalResult("途中")}};
    engine.resultSequenceFailure = "音声認識サーバーでエラーが起きました（500）";
    EXPECT_EQ(dictationErrorOf(),
              LocalDictationError::speechRecognitionFailed("音声認識サーバーでエラーが起きました（500）"));
    EXPECT_EQ(engine.cancelCalls, 1);
}

// ---- Model status ------------------------------------------------------------------------------

TEST_F(LocalSpeechTranscriberTest, ModelStatusReportsSupportAndInstallation) {
    struct Case {
        std::vector<std::string> supported;
        std::vector<std::string> installed;
        SpeechModelStatus expected;
    };
    const std::vector<Case> cases{
        {{"ja", "en"}, {"ja"}, {true, false, true, true}},
        {{"ja", "en"}, {"ja", "en"}, {true, true, true, true}},
        {{"en"}, {"en", "ja"}, {false, true, false, true}},  // unsupported counts as not installed
        {{}, {}, {false, false, false, false}},
    };
    for (const Case& c : cases) {
        engine.supportedIdentifiers = c.supported;
        engine.installedIdentifiers = c.installed;
        engine.calls.clear();
        EXPECT_EQ(executor.runUntilComplete(transcriber.checkModelStatus()), c.expected);
        EXPECT_EQ(engine.callCount("supportedLanguages"), 1);  // asked once for both languages
        // Only supported languages are asked about.
        EXPECT_EQ(engine.callCount("modelState"), static_cast<int>(c.supported.size()));
    }
}

TEST_F(LocalSpeechTranscriberTest, ModelStatusCountsUnansweredQueriesAsNo) {
    struct Case {
        std::string name;
        std::function<void(fake::FakeSpeechRecognizer&)> script;
        SpeechModelStatus expected;
    };
    const std::vector<Case> cases{
        {"support", [](auto& e) { e.supportedLanguagesFailure = "offline"; }, {false, false, false, false}},
        {"model state", [](auto& e) { e.modelStateFailure = "locked"; }, {false, false, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::FakeSpeechRecognizer failing;
        failing.supportedIdentifiers = {"ja", "en"};
        failing.installedIdentifiers = {"ja", "en"};
        c.script(failing);
        LocalSpeechTranscriber local(failing);
        EXPECT_EQ(executor.runUntilComplete(local.checkModelStatus()), c.expected);
    }
}

TEST_F(LocalSpeechTranscriberTest, ModelStatusOfACancelledCallerIsACancellationEvenWhenAQueryFails) {
    engine.supportedLanguagesFailure = "aborted";
    auto handle = spawn(executor, transcriber.checkModelStatus());
    handle.cancel();
    executor.runUntilIdle();
    ASSERT_TRUE(handle.done());
    EXPECT_THROW(handle.result(), CancellationError);
}

// ---- Model installation ------------------------------------------------------------------------

TEST_F(LocalSpeechTranscriberTest, InstallingUnsupportedLocaleUsesTheShortWording) {
    try {
        executor.runUntilComplete(transcriber.downloadModel("fr-FR"));
        FAIL() << "expected an error";
    } catch (const LocalDictationError& error) {
        EXPECT_EQ(error,
                  LocalDictationError::speechRecognitionFailed("言語「fr-FR」はサポートされていません"));
    }
    EXPECT_EQ(engine.callCount("installModel"), 0);
}

TEST_F(LocalSpeechTranscriberTest, InstallingAnInstalledModelReturnsAtOnce) {
    executor.runUntilComplete(transcriber.downloadModel("ja-JP"));
    EXPECT_THAT(engine.calls, ElementsAre("supportedLanguages", "modelState ja"));
}

TEST_F(LocalSpeechTranscriberTest, InstallingDownloadsWithProgress) {
    engine.installedIdentifiers = {};
    engine.installDuration = seconds(20);
    engine.installProgress = {{50, 200}, {200, 200}};
    std::vector<SpeechModelInstallProgress> heard;
    executor.runUntilComplete(
        transcriber.downloadModel("en-US", [&](const SpeechModelInstallProgress& p) { heard.push_back(p); }));
    EXPECT_THAT(engine.calls, ElementsAre("supportedLanguages", "modelState en", "installModel en"));
    EXPECT_EQ(heard, engine.installProgress);
    EXPECT_EQ(executor.runUntilComplete(transcriber.checkModelStatus()).englishInstalled, true);
}

TEST_F(LocalSpeechTranscriberTest, InstallationFailuresAreThrownAsTheyCome) {
    engine.installedIdentifiers = {};
    engine.installFailure = "network unreachable";
    try {
        executor.runUntilComplete(transcriber.downloadModel("ja-JP"));
        ADD_FAILURE() << "expected an error";
    } catch (const LocalDictationError&) {
        ADD_FAILURE() << "not ours to rename";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "network unreachable");
    }

    engine.installFailure.reset();
    engine.modelStateFailure = "models folder unreadable";
    EXPECT_THROW(executor.runUntilComplete(transcriber.downloadModel("ja-JP")), std::runtime_error);
    EXPECT_EQ(engine.callCount("installModel"), 1);
}

}  // namespace
}  // namespace nupo
