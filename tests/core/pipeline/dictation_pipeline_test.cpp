#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/async/async.h"
#include "core/dictionary/mecab_tokenizer.h"
#include "core/pipeline/dictation_pipeline.h"

namespace nupo {
namespace {

using E = LocalDictationError;

// Answers with a script; records what it was asked.
class SubstituteTranscriber : public SpeechTranscribing {
public:
    struct Call {
        std::filesystem::path file;
        std::string locale;
        std::vector<std::string> hints;
        Instant at;
    };
    std::vector<Call> calls;
    std::string transcript = "テスト";
    std::exception_ptr error;
    std::function<void()> onCall;  // runs inside transcribe, e.g. to cancel the run

    Task<std::string> transcribe(std::filesystem::path file, std::string locale,
                                 std::vector<std::string> hints) override {
        Executor& executor = co_await currentExecutor();
        calls.push_back({file, locale, hints, executor.now()});
        if (onCall) onCall();
        co_await yieldNow();
        if (error) std::rethrow_exception(error);
        co_return transcript;
    }
};

class SubstitutePolisher : public TextPolishing {
public:
    struct Call {
        std::string operation;
        std::string text;
        std::vector<DictionaryEntry> entries;
    };
    std::vector<Call> calls;
    LanguageModelAvailability available = availability::Available{};
    int availabilityQueries = 0;
    std::string answer;
    std::exception_ptr error;
    std::function<void()> onCall;

    LanguageModelAvailability availability() override {
        ++availabilityQueries;
        return available;
    }
    Task<std::string> polishEnglish(std::string text, std::vector<DictionaryEntry> entries) override {
        return respond("polishEnglish", std::move(text), std::move(entries));
    }
    Task<std::string> translateToEnglish(std::string text, std::vector<DictionaryEntry> entries) override {
        return respond("translateToEnglish", std::move(text), std::move(entries));
    }

private:
    Task<std::string> respond(std::string operation, std::string text, std::vector<DictionaryEntry> entries) {
        calls.push_back({operation, text, entries});
        if (onCall) onCall();
        co_await yieldNow();
        if (error) std::rethrow_exception(error);
        co_return answer;
    }
};

// MeCab loads its dictionary once for every test here.
std::shared_ptr<const JapaneseTokenizer> mecab() {
    static const auto tokenizer = std::make_shared<const MecabTokenizer>();
    return tokenizer;
}

class DictationPipelineTest : public ::testing::Test {
protected:
    ManualExecutor executor;
    std::shared_ptr<SubstituteTranscriber> transcriber = std::make_shared<SubstituteTranscriber>();
    std::shared_ptr<SubstitutePolisher> polisher = std::make_shared<SubstitutePolisher>();
    DictationPipeline pipeline{transcriber, polisher, mecab()};
    AppSettings settings;
    std::vector<DictionaryEntry> entries;
    std::vector<AppPhase> stages;
    std::function<void(const AppPhase&)> onStage;
    TaskHandle<DictationOutcome> handle;

    DictationPipeline::StageChange recorder() {
        return [this](AppPhase phase) -> Task<void> {
            stages.push_back(phase);
            if (onStage) onStage(phase);
            co_return;
        };
    }

    void start(DictationMode mode) {
        handle = spawn(executor,
                       pipeline.execute("/tmp/nupo-2-audio/take.m4a", mode, settings, entries, recorder()));
        executor.runUntilNothingScheduled();
        ASSERT_TRUE(handle.done());
    }

    DictationOutcome run(DictationMode mode) {
        start(mode);
        return handle.result();
    }

    // The error the run ended with, as a LocalDictationError.
    std::optional<E> runError(DictationMode mode) {
        start(mode);
        try {
            handle.result();
        } catch (const E& e) {
            return e;
        }
        return std::nullopt;
    }

    bool endsCancelled(DictationMode mode) {
        start(mode);
        try {
            handle.result();
        } catch (const CancellationError&) {
            return true;
        } catch (...) {
        }
        return false;
    }

    static DictionaryEntry entry(std::string term, std::optional<std::string> alias = std::nullopt) {
        return DictionaryEntry{std::move(term), std::move(alias)};
    }
};

// ---- normal mode ---------------------------------------------------------------------------

TEST_F(DictationPipelineTest, NormalModeCleansLocallyAndAppliesTheDictionary) {
    entries = {entry("データベース", "でーたべーす"), entry("東京", "とうきょう"), entry("Nupo")};
    transcriber->transcript = "\u3000 えーと、でーたべーすを使う\n";
    const auto outcome = run(DictationMode::normal);
    EXPECT_EQ(outcome, (DictationOutcome{"えーと、でーたべーすを使う", "データベースを使う", true}));
    ASSERT_EQ(transcriber->calls.size(), 1u);
    EXPECT_EQ(transcriber->calls[0].file, "/tmp/nupo-2-audio/take.m4a");
    EXPECT_EQ(transcriber->calls[0].locale, "ja-JP");
    EXPECT_EQ(transcriber->calls[0].hints,
              (std::vector<std::string>{"データベース", "東京", "トウキョウ", "Nupo"}));
    EXPECT_EQ(stages, (std::vector<AppPhase>{phase::Transcribing{DictationMode::normal}}));
    EXPECT_TRUE(polisher->calls.empty());
    EXPECT_EQ(polisher->availabilityQueries, 0);
}

TEST_F(DictationPipelineTest, NormalModeWithoutPolishKeepsFillersAndReportsUnpolished) {
    settings.enablePolish = false;
    entries = {entry("データベース", "でーたべーす")};
    transcriber->transcript = " えーと、でーたべーすを使う ";
    EXPECT_EQ(run(DictationMode::normal),
              (DictationOutcome{"えーと、でーたべーすを使う", "えーと、データベースを使う", false}));
}

TEST_F(DictationPipelineTest, EnglishPresetInNormalModeRemovesEnglishFillersWithoutTheModel) {
    settings.languagePreset = LanguagePreset::english;
    entries = {entry("ナポ", "なぽ"), entry("Nupo", "nupo")};
    transcriber->transcript = "um I like nupo";
    const auto outcome = run(DictationMode::normal);
    EXPECT_EQ(outcome.rawText, "um I like nupo");
    EXPECT_EQ(outcome.finalText, "I like Nupo");
    EXPECT_TRUE(outcome.wasPolished);
    EXPECT_EQ(transcriber->calls[0].locale, "en-US");
    // English recognition gets no katakana forms of kana aliases.
    EXPECT_EQ(transcriber->calls[0].hints, (std::vector<std::string>{"ナポ", "Nupo"}));
    EXPECT_TRUE(polisher->calls.empty());
}

TEST_F(DictationPipelineTest, OnlyTheFirstHundredHintsReachTheTranscriber) {
    for (int i = 0; i < 150; ++i) entries.push_back(entry("term" + std::to_string(i)));
    run(DictationMode::normal);
    const auto& hints = transcriber->calls.at(0).hints;
    ASSERT_EQ(hints.size(), 100u);
    EXPECT_EQ(hints.front(), "term0");
    EXPECT_EQ(hints.back(), "term99");
}

TEST_F(DictationPipelineTest, BlankTranscriptIsAnEmptyTranscriptError) {
    transcriber->transcript = " \u3000\n\t\r\n\u3000 ";
    EXPECT_EQ(runError(DictationMode::english), E::emptyTranscript());
    EXPECT_EQ(polisher->availabilityQueries, 0);
    EXPECT_TRUE(polisher->calls.empty());
}

TEST_F(DictationPipelineTest, TranscriberErrorsPassThroughUnchanged) {
    transcriber->error = std::make_exception_ptr(E::timedOut("文字起こしが時間内に完了しませんでした"));
    EXPECT_EQ(runError(DictationMode::normal), E::timedOut("文字起こしが時間内に完了しませんでした"));

    struct PlatformError : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    transcriber->error = std::make_exception_ptr(PlatformError("no such file"));
    start(DictationMode::english);
    EXPECT_THROW(handle.result(), PlatformError);
}

TEST_F(DictationPipelineTest, EmptyDictionaryIsFine) {
    transcriber->transcript = "こんにちは";
    EXPECT_EQ(run(DictationMode::normal), (DictationOutcome{"こんにちは", "こんにちは", true}));
    EXPECT_TRUE(transcriber->calls[0].hints.empty());
}

// ---- stage changes and cancellation ---------------------------------------------------------

TEST_F(DictationPipelineTest, StageChangeIsAwaitedBeforeRecognitionStarts) {
    const Instant start = executor.now();
    auto slowStage = [](AppPhase) -> Task<void> { co_await sleep(seconds(2)); };
    handle = spawn(executor, pipeline.execute("a.m4a", DictationMode::normal, settings, entries, slowStage));
    executor.runUntilNothingScheduled();
    ASSERT_EQ(transcriber->calls.size(), 1u);
    EXPECT_DOUBLE_EQ(secondsBetween(start, transcriber->calls[0].at), 2.0);
    EXPECT_EQ(handle.result().finalText, "テスト");
}

TEST_F(DictationPipelineTest, RunsWithoutAStageCallback) {
    handle = spawn(executor, pipeline.execute("a.m4a", DictationMode::english, settings, entries));
    polisher->answer = "Test.";
    executor.runUntilNothingScheduled();
    EXPECT_TRUE(handle.result().wasPolished);
}

TEST_F(DictationPipelineTest, CancelledDuringRecognitionStopsAfterIt) {
    transcriber->onCall = [this] { handle.cancel(); };
    EXPECT_TRUE(endsCancelled(DictationMode::english));
    EXPECT_EQ(polisher->availabilityQueries, 0);
}

TEST_F(DictationPipelineTest, CancelledWhenPolishingIsAnnouncedNeverCallsTheModel) {
    onStage = [this](const AppPhase& phase) {
        if (std::holds_alternative<phase::Polishing>(phase)) handle.cancel();
    };
    EXPECT_TRUE(endsCancelled(DictationMode::english));
    EXPECT_EQ(stages, (std::vector<AppPhase>{phase::Transcribing{DictationMode::english},
                                             phase::Polishing{DictationMode::english}}));
    EXPECT_TRUE(polisher->calls.empty());
}

TEST_F(DictationPipelineTest, ThePipelineObjectMayGoAwayWhileARunIsUnderWay) {
    auto shortLived = std::make_unique<DictationPipeline>(transcriber, polisher, mecab());
    handle = spawn(executor, shortLived->execute("a.m4a", DictationMode::normal, settings, entries));
    shortLived.reset();
    executor.runUntilNothingScheduled();
    EXPECT_EQ(handle.result().finalText, "テスト");
}

// ---- English mode: availability -------------------------------------------------------------

TEST_F(DictationPipelineTest, UnavailableModelFailsWithItsDescriptionBeforeThePolishingStage) {
    polisher->available = availability::ModelNotReady{};
    EXPECT_EQ(runError(DictationMode::english),
              E::languageModelUnavailable(
                  "ローカル言語モデルを準備中です。しばらく待ってからもう一度お試しください。"));
    EXPECT_EQ(stages, (std::vector<AppPhase>{phase::Transcribing{DictationMode::english}}));
    EXPECT_EQ(polisher->availabilityQueries, 1);
    EXPECT_TRUE(polisher->calls.empty());
}

// ---- English mode, English preset: cleanup with local fallback ------------------------------

class EnglishCleanup : public DictationPipelineTest {
protected:
    void SetUp() override {
        settings.languagePreset = LanguagePreset::english;
        settings.enablePolish = false;  // English mode ignores it
        entries = {entry("東京", "とうきょう"), entry("Nupo", "nupo"), entry("GPU", "gpu")};
        transcriber->transcript = "  um so nupo runs on the gpu\n";
    }
};

TEST_F(EnglishCleanup, UsesTheModelAnswerWithEnglishSafeReplacements) {
    polisher->answer = "  So nupo runs on the gpu.  ";
    const auto outcome = run(DictationMode::english);
    EXPECT_EQ(outcome, (DictationOutcome{"um so nupo runs on the gpu", "So Nupo runs on the GPU.", true}));
    ASSERT_EQ(polisher->calls.size(), 1u);
    EXPECT_EQ(polisher->calls[0].operation, "polishEnglish");
    EXPECT_EQ(polisher->calls[0].text, "um so nupo runs on the gpu");
    EXPECT_EQ(polisher->calls[0].entries,
              (std::vector<DictionaryEntry>{entry("Nupo", "nupo"), entry("GPU", "gpu")}));
    EXPECT_EQ(stages, (std::vector<AppPhase>{phase::Transcribing{DictationMode::english},
                                             phase::Polishing{DictationMode::english}}));
}

TEST_F(EnglishCleanup, FallsBackToLocalCleanupWhenTheModelCannotBeTrusted) {
    struct Case {
        const char* name;
        std::string answer;
        std::exception_ptr error;
    };
    const std::vector<Case> cases = {
        {"arbitrary error", "", std::make_exception_ptr(std::runtime_error("model crashed"))},
        {"adapter error", "",
         std::make_exception_ptr(E::timedOut("内蔵 AI の処理が時間内に完了しませんでした"))},
        {"empty answer", " \n ", nullptr},
        {"refusal", "I'm sorry, I cannot help with that.", nullptr},
        {"numbers changed", "So nupo runs on the gpu 2.", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        polisher->answer = c.answer;
        polisher->error = c.error;
        const auto outcome = run(DictationMode::english);
        EXPECT_EQ(outcome, (DictationOutcome{"um so nupo runs on the gpu", "so Nupo runs on the GPU", true}));
    }
}

TEST_F(EnglishCleanup, TheLocalFallbackLeavesDictionaryTextAlone) {
    // "um" would go as a filler, but here it begins an alias the user put in the dictionary.
    entries = {entry("Umami", "um ami")};
    transcriber->transcript = "um so um ami is tasty";
    polisher->error = std::make_exception_ptr(std::runtime_error("model crashed"));
    EXPECT_EQ(run(DictationMode::english).finalText, "so Umami is tasty");
}

TEST_F(EnglishCleanup, ACancelledModelCallIsACancellation) {
    polisher->error = std::make_exception_ptr(CancellationError());
    EXPECT_TRUE(endsCancelled(DictationMode::english));
}

TEST_F(EnglishCleanup, AModelFailureCausedByCancellationIsACancellationNotAFallback) {
    polisher->onCall = [this] { handle.cancel(); };
    polisher->error = std::make_exception_ptr(std::runtime_error("interrupted"));
    EXPECT_TRUE(endsCancelled(DictationMode::english));
}

// ---- English mode, Japanese preset: translation ---------------------------------------------

class Translation : public DictationPipelineTest {
protected:
    void SetUp() override {
        settings.enablePolish = false;  // the local cleanup runs regardless
        entries = {entry("AI", "あい"), entry("A.I.", "AI"), entry("東京駅", "とうきょうえき")};
        transcriber->transcript = "えーと、とうきょうえきであいを使う";
    }
};

TEST_F(Translation, TranslatesTheCleanedReplacedTextAndProtectsTheTermsItWrote) {
    polisher->answer = " I use AI at 東京駅 station. ";
    const auto outcome = run(DictationMode::english);
    ASSERT_EQ(polisher->calls.size(), 1u);
    EXPECT_EQ(polisher->calls[0].operation, "translateToEnglish");
    EXPECT_EQ(polisher->calls[0].text, "東京駅でAIを使う");
    EXPECT_EQ(polisher->calls[0].entries,
              (std::vector<DictionaryEntry>{entry("AI", "あい"), entry("A.I.", "AI")}));
    // "AI" was written by the first replacement, so the alias AI => A.I. may not touch it.
    EXPECT_EQ(outcome,
              (DictationOutcome{"えーと、とうきょうえきであいを使う", "I use AI at 東京駅 station.", true}));
}

TEST_F(Translation, TermsTheFirstReplacementDidNotWriteAreNotProtected) {
    transcriber->transcript = "東京駅で使う";
    polisher->answer = "I use AI at Tokyo Station.";
    EXPECT_EQ(run(DictationMode::english).finalText, "I use A.I. at Tokyo Station.");
}

TEST_F(Translation, Failures) {
    struct Case {
        const char* name;
        std::string answer;
        std::exception_ptr error;
        E expected;
    };
    const std::vector<Case> cases = {
        {"blank answer", " \u3000\n", nullptr, E::englishTranslationFailed("空の応答が返されました")},
        {"answer still Japanese", "東京駅でAIを使う", nullptr,
         E::englishTranslationFailed("不適切な応答が返されたため入力を中止しました")},
        {"refusal", "I'm sorry, I cannot translate this.", nullptr,
         E::englishTranslationFailed("不適切な応答が返されたため入力を中止しました")},
        {"other error", "", std::make_exception_ptr(std::runtime_error("session closed")),
         E::englishTranslationFailed("session closed")},
        {"adapter error", "",
         std::make_exception_ptr(E::timedOut("内蔵 AI の処理が時間内に完了しませんでした")),
         E::timedOut("内蔵 AI の処理が時間内に完了しませんでした")},
        {"rejected chunk", "",
         std::make_exception_ptr(E::englishTranslationFailed("一部の文を翻訳できませんでした")),
         E::englishTranslationFailed("一部の文を翻訳できませんでした")},
        {"error that is no std::exception", "", std::make_exception_ptr(42),
         E::englishTranslationFailed("不明なエラー")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        polisher->answer = c.answer;
        polisher->error = c.error;
        EXPECT_EQ(runError(DictationMode::english), c.expected);
    }
    EXPECT_EQ(E::englishTranslationFailed("空の応答が返されました").message(),
              "英語モードの変換に失敗しました（空の応答が返されました）。");
}

TEST_F(Translation, TheAnswerIsJudgedAgainstTheTextThatWasSentNotTheTranscript) {
    // The transcript has no Japanese script; the replaced source text has. A translator that
    // hands the source back unchanged has translated nothing.
    entries = {entry("東京駅前", "tks")};
    transcriber->transcript = "tks";
    polisher->answer = "東京駅前";
    EXPECT_EQ(runError(DictationMode::english),
              E::englishTranslationFailed("不適切な応答が返されたため入力を中止しました"));
    ASSERT_EQ(polisher->calls.size(), 1u);
    EXPECT_EQ(polisher->calls[0].text, "東京駅前");
}

TEST_F(Translation, CancellationStaysACancellation) {
    polisher->error = std::make_exception_ptr(CancellationError());
    EXPECT_TRUE(endsCancelled(DictationMode::english));

    polisher->error = std::make_exception_ptr(std::runtime_error("interrupted"));
    polisher->onCall = [this] { handle.cancel(); };
    EXPECT_TRUE(endsCancelled(DictationMode::english));
}

}  // namespace
}  // namespace nupo
