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
using ::testing::HasSubstr;
using ::testing::IsEmpty;

SpeechTranscriptionResult finalResult(std::string text) { return {std::move(text), true}; }
SpeechTranscriptionResult partialResult(std::string text) { return {std::move(text), false}; }

class LocalSpeechTranscriberTest : public ::testing::Test {
protected:
    LocalSpeechTranscriberTest() {
        engine.supportedIdentifiers = {"ja-JP", "en-US"};
        engine.installedIdentifiers = {"ja-JP", "en-US"};
    }

    ~LocalSpeechTranscriberTest() override {
        // Every task, the detached clean-up included, has ended and released the engine's objects.
        executor.runUntilNothingScheduled();
        EXPECT_EQ(engine.modulesAlive, 0);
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

// ---- Locale and model checks -----------------------------------------------------------------

TEST_F(LocalSpeechTranscriberTest, UnsupportedLocaleFailsBeforeAnythingIsLoaded) {
    engine.supportedIdentifiers = {"en-US"};
    EXPECT_EQ(dictationErrorOf("ja-JP"),
              LocalDictationError::speechRecognitionFailed("言語「ja-JP」はこの PC でサポートされていません"));
    EXPECT_THAT(engine.calls, ElementsAre("supportedLocale ja-JP"));
}

TEST_F(LocalSpeechTranscriberTest, RequestedIdentifierIsQuotedAsGiven) {
    engine.supportedIdentifiers = {};
    EXPECT_EQ(dictationErrorOf("ja_jp"),
              LocalDictationError::speechRecognitionFailed("言語「ja_jp」はこの PC でサポートされていません"));
}

TEST_F(LocalSpeechTranscriberTest, UninstalledModelNamesTheLanguage) {
    struct Case {
        std::string identifier;
        std::string displayName;
    };
    for (const Case& c : {Case{"en-US", "英語"}, Case{"ja-JP", "日本語"}, Case{"en-GB", "英語"}, Case{"fr-FR", "日本語"}}) {
        SCOPED_TRACE(c.identifier);
        engine.supportedIdentifiers = {c.identifier};
        engine.installedIdentifiers = {};
        engine.calls.clear();
        EXPECT_EQ(dictationErrorOf(c.identifier), LocalDictationError::speechModelNotInstalled(c.displayName));
        EXPECT_EQ(engine.callCount("makeAnalyzer"), 0);
        EXPECT_EQ(engine.callCount("reserve "), 0);
    }
}

TEST_F(LocalSpeechTranscriberTest, ModelInstalledByAssetStatusAloneIsUsed) {
    engine.installedIdentifiers = {};
    engine.assetStatuses["ja-JP"] = AssetStatus::installed;
    engine.results = {{milliseconds(100), finalResult("こんにちは")}};
    EXPECT_EQ(transcribe(), "こんにちは");
}

TEST_F(LocalSpeechTranscriberTest, EquivalentLocaleIsUsedInTheEngineSpelling) {
    engine.supportedIdentifiers = {"ja_JP"};
    engine.installedIdentifiers = {"ja_JP"};
    engine.results = {{milliseconds(100), finalResult("はい")}};
    EXPECT_EQ(transcribe("ja-JP"), "はい");
    EXPECT_EQ(engine.callCount("makeTranscriptionModule ja_JP"), 1);
    EXPECT_THAT(engine.reservedIdentifiers, ElementsAre("ja_JP"));
}

TEST_F(LocalSpeechTranscriberTest, EngineQueriesThatFailBecomeRecognitionFailures) {
    struct Case {
        std::string name;
        std::function<void(fake::FakeSpeechRecognizer&)> script;
        std::string description;
    };
    const std::vector<Case> cases{
        {"supported locale", [](auto& e) { e.supportedLocaleFailures = {"ja-JP"}; }, "locale query failed"},
        {"installed locales", [](auto& e) { e.installedLocalesFailure = "inventory offline"; }, "inventory offline"},
        {"asset status",
         [](auto& e) {
             e.installedIdentifiers = {};
             e.assetStatusFailure = "asset database locked";
         },
         "asset database locked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::FakeSpeechRecognizer failing;
        failing.supportedIdentifiers = {"ja-JP"};
        failing.installedIdentifiers = {"ja-JP"};
        c.script(failing);
        LocalSpeechTranscriber local(failing);
        try {
            executor.runUntilComplete(local.transcribe("/tmp/rec.m4a", "ja-JP", {}));
            ADD_FAILURE() << "expected an error";
        } catch (const LocalDictationError& error) {
            EXPECT_EQ(error, LocalDictationError::speechRecognitionFailed(c.description));
        }
        EXPECT_EQ(failing.callCount("makeAnalyzer"), 0);
    }
}

// ---- Reservation, context, analyzer ----------------------------------------------------------

TEST_F(LocalSpeechTranscriberTest, ReservesTheLocaleOnlyWhenNotYetReserved) {
    transcribe();
    EXPECT_EQ(engine.callCount("reserve ja-JP"), 1);
    transcribe();
    EXPECT_EQ(engine.callCount("reserve ja-JP"), 1);
}

TEST_F(LocalSpeechTranscriberTest, FailureToReserveIsIgnored) {
    engine.reserveFailure = "inventory busy";
    engine.results = {{milliseconds(100), finalResult("テスト")}};
    EXPECT_EQ(transcribe(), "テスト");
}

TEST_F(LocalSpeechTranscriberTest, FailureToReadTheReservedLocalesIsIgnored) {
    engine.reservedLocalesFailure = "inventory busy";
    engine.results = {{milliseconds(100), finalResult("テスト")}};
    EXPECT_EQ(transcribe(), "テスト");
    EXPECT_EQ(engine.callCount("reserve "), 0);  // without the list we do not know whether to
}

TEST_F(LocalSpeechTranscriberTest, AnalyzerThatCannotBeMadeFailsAsItComes) {
    engine.makeAnalyzerFailure = "no decoder for this locale";
    try {
        transcribe();
        ADD_FAILURE() << "expected an error";
    } catch (const LocalDictationError&) {
        ADD_FAILURE() << "not ours to rename";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "no decoder for this locale");
    }
    EXPECT_EQ(engine.callCount("openAudioFile"), 0);
}

TEST_F(LocalSpeechTranscriberTest, ContextualTermsBecomeGeneralContextualStrings) {
    transcribe("ja-JP", {"nupo 2", "ヌポ"});
    transcribe("ja-JP", {});
    ASSERT_EQ(engine.contexts.size(), 2u);
    EXPECT_EQ(engine.contexts[0].contextualStrings,
              (std::map<ContextualStringsTag, std::vector<std::string>>{
                  {ContextualStringsTag::general, {"nupo 2", "ヌポ"}}}));
    // An empty list sets no contextual strings at all, not an empty list under the tag.
    EXPECT_THAT(engine.contexts[1].contextualStrings, IsEmpty());
}

TEST_F(LocalSpeechTranscriberTest, AnalyzerIsUserInitiatedAndLingering) {
    transcribe();
    EXPECT_THAT(engine.analyzerOptions,
                ElementsAre(SpeechAnalyzerOptions{AnalyzerPriority::userInitiated, ModelRetention::lingering}));
    EXPECT_THAT(engine.presets, ElementsAre(SpeechTranscriberPreset::transcription));
}

TEST_F(LocalSpeechTranscriberTest, CallsTheEngineInOrder) {
    engine.lastSampleTime = milliseconds(2500);
    transcribe();
    EXPECT_THAT(engine.calls,
                ElementsAre("supportedLocale ja-JP", "makeTranscriptionModule ja-JP", "installedLocales",
                            "reservedLocales", "reserve ja-JP", "makeAnalyzer", "setContext",
                            "openAudioFile /tmp/nupo-2-audio/rec.m4a", "analyzeSequence /tmp/nupo-2-audio/rec.m4a",
                            "finalizeAndFinish 2.500000"));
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
}

TEST_F(LocalSpeechTranscriberTest, FinalResultThatIsNotUtf8BecomesRecognitionFailure) {
    // A broken preview is dropped like any preview; a broken final result never reaches the core.
    engine.results = {{milliseconds(100), partialResult("\xE3\x81")}, {milliseconds(200), finalResult("今日\xFF")}};
    EXPECT_EQ(dictationErrorOf(),
              LocalDictationError::speechRecognitionFailed(text::InvalidUtf8Error("音声認識の結果", 6).what()));
}

TEST_F(LocalSpeechTranscriberTest, ResultsMadeFinalByFinalizingAreKept) {
    engine.analysisDuration = seconds(2);
    engine.results = {{seconds(1), finalResult("前半")}, {seconds(3), finalResult("後半")}};
    EXPECT_EQ(transcribe(), "前半後半");
}

TEST_F(LocalSpeechTranscriberTest, NoLastSampleCancelsTheAnalysisInsteadOfFinalizing) {
    engine.lastSampleTime = std::nullopt;
    engine.analysisDuration = seconds(2);
    engine.results = {{seconds(1), finalResult("途中まで")}, {seconds(3), finalResult("届かない")}};
    EXPECT_EQ(transcribe(), "途中まで");
    EXPECT_EQ(engine.callCount("finalizeAndFinish"), 0);
    EXPECT_EQ(engine.cancelAndFinishNowCalls, 1);
}

// ---- Time limit --------------------------------------------------------------------------------

TEST_F(LocalSpeechTranscriberTest, RecognitionEndingAfter44SecondsReturnsItsText) {
    engine.analysisDuration = seconds(44);
    engine.results = {{seconds(43), finalResult("長い話")}};
    auto handle = start();
    executor.advance(seconds(44));
    ASSERT_TRUE(handle.done());
    EXPECT_EQ(handle.result(), "長い話");
    EXPECT_EQ(engine.cancelAndFinishNowCalls, 0);
}

TEST_F(LocalSpeechTranscriberTest, RecognitionStillRunningAt45SecondsTimesOut) {
    engine.analysisHangs = true;
    engine.results = {{seconds(1), finalResult("聞こえた分")}};
    auto handle = start();
    executor.advance(seconds(45) - milliseconds(1));
    EXPECT_FALSE(handle.done());
    executor.advance(milliseconds(1));
    executor.runUntilIdle();
    ASSERT_TRUE(handle.done());
    EXPECT_EQ(errorOf(handle), LocalDictationError::timedOut("文字起こしが時間内に完了しませんでした"));
    EXPECT_EQ(engine.analysisCancellations, 1);
    EXPECT_GE(engine.cancelAndFinishNowCalls, 1);
}

TEST_F(LocalSpeechTranscriberTest, SlowFinalizingCountsAgainstTheLimit) {
    engine.analysisDuration = seconds(30);
    engine.finalizeDuration = seconds(20);
    auto handle = start();
    executor.advance(seconds(45));
    executor.runUntilIdle();
    ASSERT_TRUE(handle.done());
    EXPECT_EQ(errorOf(handle), LocalDictationError::timedOut("文字起こしが時間内に完了しませんでした"));
    EXPECT_EQ(engine.finalizeCancellations, 1);
    EXPECT_GE(engine.cancelAndFinishNowCalls, 1);
}

TEST_F(LocalSpeechTranscriberTest, TimeoutReachesACollectorWaitingForResults) {
    // The analysis has finished feeding but the engine never ends the result sequence.
    engine.finalizeHangs = true;
    auto handle = start();
    executor.advance(seconds(45));
    executor.runUntilIdle();
    ASSERT_TRUE(handle.done());
    EXPECT_TRUE(errorOf(handle).is<LocalDictationError::TimedOut>());
    EXPECT_EQ(engine.collectorCancellations, 1);
}

// ---- Cancellation ------------------------------------------------------------------------------

TEST_F(LocalSpeechTranscriberTest, CancellingTheCallerStopsAnalyzerAndCollector) {
    engine.analysisHangs = true;
    auto handle = start();
    executor.advance(seconds(3));
    handle.cancel();
    executor.runUntilIdle();
    ASSERT_TRUE(handle.done());
    EXPECT_THROW(handle.result(), CancellationError);
    EXPECT_EQ(engine.analysisCancellations, 1);
    EXPECT_EQ(engine.collectorCancellations, 1);
    EXPECT_GE(engine.cancelAndFinishNowCalls, 1);
    // The 45 s timer went with the race: nothing fires later.
    EXPECT_EQ(executor.pendingTimers(), 0u);
}

TEST_F(LocalSpeechTranscriberTest, CancellationWhileWaitingForTheCollectorStaysCancellation) {
    engine.finalizeHangs = true;
    auto handle = start();
    executor.advance(seconds(1));
    handle.cancel();
    executor.runUntilIdle();
    ASSERT_TRUE(handle.done());
    EXPECT_THROW(handle.result(), CancellationError);
    EXPECT_EQ(engine.finalizeCancellations, 1);
}

// ---- Failures ----------------------------------------------------------------------------------
TEST_F(LocalSpeechTranscriberTest, QueryFailingOnceTheCallerIsCancelledStaysCancellation) {
    for (bool installedQuery : {false, true}) {
        SCOPED_TRACE(installedQuery ? "installed locales" : "supported locale");
        engine.supportedLocaleFailures.clear();
        engine.installedLocalesFailure.reset();
        if (installedQuery) {
            engine.installedLocalesFailure = "request aborted";
        } else {
            engine.supportedLocaleFailures = {"ja-JP"};
        }
        auto handle = spawn(executor, transcriber.transcribe("/tmp/rec.m4a", "ja-JP", {}));
        handle.cancel();
        executor.runUntilIdle();
        ASSERT_TRUE(handle.done());
        EXPECT_THROW(handle.result(), CancellationError);
    }
}


TEST_F(LocalSpeechTranscriberTest, AnalysisFailureBecomesRecognitionFailureAndStopsTheAnalyzer) {
    engine.analysisDuration = seconds(1);
    engine.analysisFailure = "audio decoder error";
    EXPECT_EQ(dictationErrorOf(), LocalDictationError::speechRecognitionFailed("audio decoder error"));
    EXPECT_EQ(engine.cancelAndFinishNowCalls, 1);
    executor.runUntilIdle();  // the collector was told to stop; it ends on its own turn
    EXPECT_EQ(engine.collectorCancellations, 1);
}

TEST_F(LocalSpeechTranscriberTest, FailingResultSequenceBecomesRecognitionFailure) {
    engine.results = {{milliseconds(100), finalResult("途中")}};
    engine.resultSequenceFailure = "model crashed";
    EXPECT_EQ(dictationErrorOf(), LocalDictationError::speechRecognitionFailed("model crashed"));
}

TEST_F(LocalSpeechTranscriberTest, ContextAndFileFailuresAreThrownAsTheyCome) {
    engine.setContextFailure = "bad context";
    EXPECT_THROW(
        {
            try {
                transcribe();
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "bad context");
                throw;
            }
        },
        std::runtime_error);
    engine.setContextFailure.reset();
    engine.openFileFailure = "no such file";
    EXPECT_THROW(
        {
            try {
                transcribe();
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "no such file");
                throw;
            }
        },
        std::runtime_error);
    EXPECT_EQ(engine.callCount("analyzeSequence"), 0);
}

// ---- Model status ------------------------------------------------------------------------------

TEST_F(LocalSpeechTranscriberTest, ModelStatusReportsSupportAndInstallation) {
    struct Case {
        std::vector<std::string> supported;
        std::vector<std::string> installed;
        SpeechModelStatus expected;
    };
    const std::vector<Case> cases{
        {{"ja-JP", "en-US"}, {"ja-JP"}, {true, false, true, true}},
        {{"ja-JP", "en-US"}, {"ja-JP", "en-US"}, {true, true, true, true}},
        {{"en-US"}, {"en-US", "ja-JP"}, {false, true, false, true}},  // unsupported counts as not installed
        {{}, {}, {false, false, false, false}},
    };
    for (const Case& c : cases) {
        engine.supportedIdentifiers = c.supported;
        engine.installedIdentifiers = c.installed;
        engine.calls.clear();
        EXPECT_EQ(executor.runUntilComplete(transcriber.checkModelStatus()), c.expected);
        EXPECT_EQ(engine.callCount("installedLocales"), 1);  // asked once, passed on as the cached list
        EXPECT_EQ(engine.callCount("makeTranscriptionModule"), static_cast<int>(c.supported.size()));
    }
}

TEST_F(LocalSpeechTranscriberTest, ModelStatusFallsBackToAssetInventory) {
    engine.installedIdentifiers = {};
    engine.assetStatuses["en-US"] = AssetStatus::installed;
    EXPECT_EQ(executor.runUntilComplete(transcriber.checkModelStatus()), (SpeechModelStatus{false, true, true, true}));
}

TEST_F(LocalSpeechTranscriberTest, ModelStatusCountsUnansweredQueriesAsNo) {
    struct Case {
        std::string name;
        std::function<void(fake::FakeSpeechRecognizer&)> script;
        SpeechModelStatus expected;
    };
    const std::vector<Case> cases{
        {"Japanese support", [](auto& e) { e.supportedLocaleFailures = {"ja-JP"}; }, {false, true, false, true}},
        // Without the installed list the asset inventory still answers.
        {"installed list", [](auto& e) { e.installedLocalesFailure = "offline"; }, {true, true, true, true}},
        {"installed list and assets",
         [](auto& e) {
             e.installedLocalesFailure = "offline";
             e.assetStatusFailure = "locked";
         },
         {false, false, true, true}},
        {"module", [](auto& e) { e.makeModuleFailure = "decoder missing"; }, {false, false, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::FakeSpeechRecognizer failing;
        failing.supportedIdentifiers = {"ja-JP", "en-US"};
        failing.installedIdentifiers = {"ja-JP", "en-US"};
        c.script(failing);
        LocalSpeechTranscriber local(failing);
        EXPECT_EQ(executor.runUntilComplete(local.checkModelStatus()), c.expected);
    }
}

TEST_F(LocalSpeechTranscriberTest, ModelStatusOfACancelledCallerIsACancellationEvenWhenAQueryFails) {
    engine.supportedLocaleFailures = {"ja-JP"};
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
        EXPECT_EQ(error, LocalDictationError::speechRecognitionFailed("言語「fr-FR」はサポートされていません"));
    }
}

TEST_F(LocalSpeechTranscriberTest, InstallingAnInstalledModelReturnsAtOnceWithoutReserving) {
    executor.runUntilComplete(transcriber.downloadModel("ja-JP"));
    EXPECT_EQ(engine.callCount("assetInstallationRequest"), 0);
    EXPECT_EQ(engine.callCount("reserve"), 0);
}

TEST_F(LocalSpeechTranscriberTest, InstallingDownloadsThenReserves) {
    engine.installedIdentifiers = {};
    engine.installDuration = seconds(20);
    executor.runUntilComplete(transcriber.downloadModel("en-US"));
    EXPECT_THAT(engine.calls, ElementsAre("supportedLocale en-US", "makeTranscriptionModule en-US", "assetStatus en-US",
                                          "assetInstallationRequest en-US", "downloadAndInstall en-US",
                                          "reserve en-US"));
    EXPECT_EQ(executor.runUntilComplete(transcriber.checkModelStatus()).englishInstalled, true);
}

TEST_F(LocalSpeechTranscriberTest, InstallingWithNothingToDownloadStillReserves) {
    engine.installedIdentifiers = {};
    engine.installationNeeded = false;
    engine.reserveFailure = "ignored";
    executor.runUntilComplete(transcriber.downloadModel("ja-JP"));
    EXPECT_EQ(engine.callCount("downloadAndInstall"), 0);
    EXPECT_EQ(engine.callCount("reserve ja-JP"), 1);
}

TEST_F(LocalSpeechTranscriberTest, InstallationFailuresAreThrownAsTheyCome) {
    engine.installedIdentifiers = {};
    engine.installFailure = "network unreachable";
    EXPECT_THROW(executor.runUntilComplete(transcriber.downloadModel("ja-JP")), std::runtime_error);
    EXPECT_EQ(engine.callCount("reserve"), 0);

    engine.installFailure.reset();
    engine.installationRequestFailure = "inventory locked";
    EXPECT_THROW(executor.runUntilComplete(transcriber.downloadModel("ja-JP")), std::runtime_error);
    EXPECT_EQ(engine.callCount("downloadAndInstall"), 1);
}

}  // namespace
}  // namespace nupo
