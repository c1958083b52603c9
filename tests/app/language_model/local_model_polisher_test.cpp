#include "app/language_model/local_model_polisher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/dictation_error_of.h"
#include "core/async/manual_executor.h"
#include "core/async/spawn.h"
#include "core/pipeline/local_dictation_error.h"
#include "core/prompting/local_prompt_builder.h"
#include "core/text/text.h"
#include "platform/fake/fake_language_model.h"

namespace nupo {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Kind = LanguageModelGenerationError::Kind;
using fake::FakeModelReply;
using fake::FakeModelRequest;

// The chunk inside the wrapped prompt.
std::string chunkOf(const std::string& prompt) {
    const std::string open = "<transcript>\n";
    const std::string close = "\n</transcript>";
    if (prompt.rfind(open, 0) != 0 || prompt.size() < open.size() + close.size()) return prompt;
    return prompt.substr(open.size(), prompt.size() - open.size() - close.size());
}

std::vector<std::string> chunksAsked(const fake::FakeLanguageModel& model) {
    std::vector<std::string> chunks;
    for (const FakeModelRequest& request : model.requests()) chunks.push_back(chunkOf(request.prompt));
    return chunks;
}

class LocalModelPolisherTest : public ::testing::Test {
protected:
    LocalModelPolisherTest() {
        model.setAvailability(EngineAvailability::available());
        // By default the model gives the chunk back, which passes every check for cleanup.
        model.responder = [](const FakeModelRequest& request) {
            return FakeModelReply::answer(chunkOf(request.prompt));
        };
    }

    ~LocalModelPolisherTest() override {
        executor.runUntilNothingScheduled();
        // Request conversations end with their request; only the prewarmed one may stay.
        EXPECT_EQ(model.sessionsAlive(), polisher.prewarmHolder().hasSession() ? 1 : 0);
    }

    std::string polish(std::string text, std::vector<DictionaryEntry> entries = {}) {
        return executor.runUntilComplete(polisher.polishEnglish(std::move(text), std::move(entries)));
    }
    std::string translate(std::string text, std::vector<DictionaryEntry> entries = {}) {
        return executor.runUntilComplete(polisher.translateToEnglish(std::move(text), std::move(entries)));
    }
    LocalDictationError translationErrorOf(std::string text) {
        try {
            translate(std::move(text));
        } catch (const LocalDictationError& error) {
            return error;
        }
        ADD_FAILURE() << "expected a LocalDictationError";
        return LocalDictationError::emptyTranscript();
    }

    ManualExecutor executor;
    fake::FakeLanguageModel model;
    LocalModelPolisher polisher{model};
};

using nupo::testing::errorOf;

// ---- Availability ------------------------------------------------------------------------------

TEST_F(LocalModelPolisherTest, AvailabilityIsMappedFromTheEngineEveryTime) {
    const std::vector<std::pair<EngineAvailability, LanguageModelAvailability>> cases{
        {EngineAvailability::available(), availability::Available{}},
        {EngineAvailability::notConfigured("URL が未設定です"), availability::NotEnabled{}},
        {EngineAvailability::notConfigured(), availability::NotEnabled{}},
        {EngineAvailability::loading("モデルを読み込み中です"), availability::ModelNotReady{}},
        // The engine's own reason is the one the user sees.
        {EngineAvailability::unavailable("サーバーに接続できません"),
         availability::Unavailable{"サーバーに接続できません"}},
        {EngineAvailability::unavailable(), availability::Unavailable{"現在利用できません"}},
    };
    for (const auto& [engine, expected] : cases) {
        model.setAvailability(engine);
        EXPECT_EQ(polisher.availability(), expected);
    }
    EXPECT_EQ(model.availabilityCalls(), 6);
}

TEST_F(LocalModelPolisherTest, EngineThatCannotTellItsAvailabilityCountsAsUnavailable) {
    model.setAvailabilityFailure("server not running");
    const LanguageModelAvailability expected = availability::Unavailable{"現在利用できません"};
    EXPECT_EQ(polisher.availability(), expected);
    EXPECT_EQ(translationErrorOf("こんにちは"),
              LocalDictationError::languageModelUnavailable(statusDescription(expected)));
    EXPECT_THAT(model.requests(), IsEmpty());
}

TEST_F(LocalModelPolisherTest, UnavailableModelFailsEvenAnEmptyText) {
    model.setAvailability(EngineAvailability::notConfigured());
    const auto expected =
        LocalDictationError::languageModelUnavailable(statusDescription(availability::NotEnabled{}));
    try {
        polish("");
        ADD_FAILURE() << "expected an error";
    } catch (const LocalDictationError& error) {
        EXPECT_EQ(error, expected);
    }
    EXPECT_EQ(translationErrorOf("こんにちは"), expected);
    EXPECT_THAT(model.requests(), IsEmpty());
}

// ---- Lines and chunks --------------------------------------------------------------------------

TEST_F(LocalModelPolisherTest, BlankTextReturnsEmptyWithoutAskingTheModel) {
    EXPECT_EQ(polish(" \n\u3000\t\r\n "), "");
    EXPECT_EQ(translate("\n\n"), "");
    EXPECT_THAT(model.requests(), IsEmpty());
}

TEST_F(LocalModelPolisherTest, EachNonEmptyLineIsAskedAndEmptyLinesStay) {
    EXPECT_EQ(polish("  Hello there, how are you.  \n\n\u3000See you at the station.\n"),
              "Hello there, how are you.\n\nSee you at the station.");
    EXPECT_THAT(chunksAsked(model), ElementsAre("Hello there, how are you.", "See you at the station."));
    EXPECT_EQ(model.availabilityCalls(), 1);  // once per text, not per line
}

TEST_F(LocalModelPolisherTest, CarriageReturnLineFeedLeavesAnEmptyLineBetween) {
    EXPECT_EQ(polish("We met at ten.\r\nThen we left."), "We met at ten.\n\nThen we left.");
    EXPECT_EQ(model.requests().size(), 2u);
}

TEST_F(LocalModelPolisherTest, LongLineIsAskedChunkByChunkAndJoinedWithSpaces) {
    std::string line;
    for (int i = 0; i < 40; ++i) line += "We reviewed the quarterly numbers together. ";
    const auto chunks = LocalPromptBuilder::splitIntoChunks(line, 550);
    ASSERT_GT(chunks.size(), 1u);
    model.responder = [](const FakeModelRequest& request) {
        return FakeModelReply::answer("<" + chunkOf(request.prompt) + ">");
    };
    std::string expected;
    for (const auto& chunk : chunks) expected += (expected.empty() ? "" : " ") + ("<" + chunk + ">");
    // The wrapped answers are a rewrite of the chunk; accept them only if the checks do.
    bool allAccepted = true;
    for (const auto& chunk : chunks) {
        allAccepted =
            allAccepted && !LocalPromptBuilder::isSuspiciousOutput(
                               LocalPromptBuilder::cleanModelOutput("<" + chunk + ">", chunk), chunk, false);
    }
    ASSERT_TRUE(allAccepted);
    EXPECT_EQ(polish(line), expected);
    EXPECT_EQ(chunksAsked(model), chunks);
}

TEST_F(LocalModelPolisherTest, EveryRequestUsesAFreshConversationWithItsOwnInstructions) {
    const std::vector<DictionaryEntry> entries{{"Kubernetes", "クバネティス"}, {"nupo", std::nullopt}};
    polish("Deploy it with Kubernetes.\nAsk nupo later.", entries);
    const auto requests = model.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(model.sessionsMade(), 2);
    for (const auto& request : requests) {
        const std::string chunk = chunkOf(request.prompt);
        EXPECT_EQ(request.prompt, LocalPromptBuilder::wrapTranscriptForPrompt(chunk));
        EXPECT_EQ(request.instructions, LocalPromptBuilder::buildEnglishCleanupInstructions(entries, chunk));
        EXPECT_EQ(request.options, (GenerationOptions{0.0, std::nullopt}));
    }
}

TEST_F(LocalModelPolisherTest, TranslationUsesTranslationInstructionsAndTemperature) {
    const std::vector<DictionaryEntry> entries{{"nupo 2", "ぬぽ"}};
    model.responder = [](const FakeModelRequest&) {
        return FakeModelReply::answer("This is a test of nupo 2.");
    };
    EXPECT_EQ(translate("ぬぽのテストです。", entries), "This is a test of nupo 2.");
    const auto requests = model.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].instructions,
              LocalPromptBuilder::buildTranslateToEnglishInstructions(entries, "ぬぽのテストです。"));
    EXPECT_EQ(requests[0].options, (GenerationOptions{0.2, std::nullopt}));
}

// ---- Cleanup fallbacks -------------------------------------------------------------------------

TEST_F(LocalModelPolisherTest, CleanupChunkTimingOutAfter35SecondsIsCleanedLocally) {
    const std::string second = "Um, so, let us meet at noon.";
    model.replies = {FakeModelReply::answer("I think we should go.", seconds(1)), FakeModelReply::hang()};
    auto handle = spawn(executor, polisher.polishEnglish("Uh, I think we should go.\n" + second, {}));
    executor.advance(seconds(1));
    executor.advance(seconds(35) - milliseconds(1));
    EXPECT_FALSE(handle.done());
    executor.advance(milliseconds(1));
    executor.runUntilIdle();
    ASSERT_TRUE(handle.done());
    EXPECT_EQ(handle.result(),
              "I think we should go.\n" + LocalPromptBuilder::removeObviousFillers(second, true, {}));
    EXPECT_TRUE(model.requests()[1].cancelled);
}

TEST_F(LocalModelPolisherTest, CleanupChunkWithAnUnusableAnswerIsCleanedLocally) {
    const std::string text = "Um, the build is green again.";
    const std::string local = LocalPromptBuilder::removeObviousFillers(text, true, {});
    ASSERT_NE(local, text);
    const std::vector<std::pair<std::string, FakeModelReply>> cases{
        {"generation error", FakeModelReply::generationError(Kind::serverBusy)},
        {"other failure", FakeModelReply::failure("socket closed")},
        {"empty answer", FakeModelReply::answer("  ")},
        {"refusal text", FakeModelReply::answer("I'm sorry, I cannot help with that request.")},
        {"answer not UTF-8", FakeModelReply::answer("The build is green\xFF again.")},
    };
    for (const auto& [name, reply] : cases) {
        SCOPED_TRACE(name);
        model.replies = {reply};
        EXPECT_EQ(polish(text), local);
    }
}

TEST_F(LocalModelPolisherTest, CleanupFallbackProtectsTermsAndAliases) {
    // "um" is a filler unless the dictionary says it is a word of the user's.
    const std::string text = "We call it um internally.";
    const std::vector<DictionaryEntry> entries{{"Umbrella", "um"}};
    ASSERT_NE(LocalPromptBuilder::removeObviousFillers(text, true, {}),
              LocalPromptBuilder::removeObviousFillers(text, true, {"Umbrella", "um"}));
    model.replies = {FakeModelReply::failure("down")};
    EXPECT_EQ(polish(text, entries),
              LocalPromptBuilder::removeObviousFillers(text, true, {"Umbrella", "um"}));
}

// ---- Translation failures ----------------------------------------------------------------------

TEST_F(LocalModelPolisherTest, TranslationTimingOutFailsTheWholeText) {
    model.replies = {FakeModelReply::hang()};
    auto handle = spawn(executor, polisher.translateToEnglish("明日は雨です。\n傘を持っていきます。", {}));
    executor.advance(seconds(35));
    executor.runUntilIdle();
    ASSERT_TRUE(handle.done());
    EXPECT_EQ(errorOf(handle), LocalDictationError::timedOut("内蔵 AI の処理が時間内に完了しませんでした"));
    EXPECT_EQ(model.requests().size(), 1u);  // the second line is never asked
}

TEST_F(LocalModelPolisherTest, RejectedOrEmptyTranslationFailsWithTheRejectionText) {
    const auto expected = LocalDictationError::englishTranslationFailed("一部の文を翻訳できませんでした");
    for (const std::string answer : {"", "明日は雨です。", "I'm sorry, I cannot translate this."}) {
        SCOPED_TRACE(answer);
        model.replies = {FakeModelReply::answer(answer)};
        EXPECT_EQ(translationErrorOf("明日は雨です。"), expected);
    }
}

TEST_F(LocalModelPolisherTest, TranslationGenerationErrorsGetTheirJapaneseText) {
    const std::vector<std::pair<Kind, std::string>> cases{
        {Kind::contextWindowExceeded, "文字数が上限を超えました"},
        {Kind::contentFiltered, "表現がモデルの制限に該当したため処理できませんでした"},
        {Kind::unsupportedLanguage, "未対応の言語が含まれています"},
        {Kind::serverBusy, "内蔵 AI が混雑しています。少し待って再試行してください"},
        {Kind::refused, "モデルが翻訳をスキップしました"},
        {Kind::other, "decoder state lost"},
    };
    for (const auto& [kind, message] : cases) {
        SCOPED_TRACE(message);
        model.replies = {FakeModelReply::generationError(kind, "decoder state lost")};
        EXPECT_EQ(translationErrorOf("明日は雨です。"),
                  LocalDictationError::englishTranslationFailed(message));
    }
}

TEST_F(LocalModelPolisherTest, TranslationAnswerThatIsNotUtf8FailsAsAGenerationError) {
    model.replies = {FakeModelReply::answer("It rains\xC0 tomorrow.")};
    EXPECT_EQ(translationErrorOf("明日は雨です。"), LocalDictationError::englishTranslationFailed(
                                                        text::InvalidUtf8Error("内蔵 AI の応答", 8).what()));
}

TEST_F(LocalModelPolisherTest, TranslationFailureOfAnotherKindPassesThrough) {
    model.replies = {FakeModelReply::failure("connection refused")};
    try {
        translate("明日は雨です。");
        ADD_FAILURE() << "expected an error";
    } catch (const LocalDictationError&) {
        ADD_FAILURE() << "not ours to rename";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "connection refused");
    }
}

// ---- Cancellation ------------------------------------------------------------------------------

TEST_F(LocalModelPolisherTest, CancellingDuringARequestEndsWithCancellationInBothModes) {
    for (bool translation : {false, true}) {
        SCOPED_TRACE(translation ? "translation" : "cleanup");
        model.replies = {FakeModelReply::hang()};
        const std::size_t before = model.requests().size();
        auto handle = translation ? spawn(executor, polisher.translateToEnglish("明日は雨です。", {}))
                                  : spawn(executor, polisher.polishEnglish("Um, it rains tomorrow.", {}));
        executor.advance(seconds(5));
        handle.cancel();
        executor.runUntilIdle();
        ASSERT_TRUE(handle.done());
        EXPECT_THROW(handle.result(), CancellationError);
        ASSERT_EQ(model.requests().size(), before + 1);
        EXPECT_TRUE(model.requests().back().cancelled);
        EXPECT_EQ(executor.pendingTimers(), 0u);
    }
}

// ---- Prewarm -----------------------------------------------------------------------------------

TEST_F(LocalModelPolisherTest, PrewarmKeepsOneWarmConversationWhileTheModelIsAvailable) {
    PrewarmSessionHolder& holder = polisher.prewarmHolder();
    holder.prewarm();
    EXPECT_TRUE(holder.hasSession());
    EXPECT_EQ(model.sessionCancels(), 0);
    holder.prewarm();
    EXPECT_EQ(model.prewarms(), 2);
    EXPECT_EQ(model.sessionsAlive(), 1);   // the earlier one was replaced
    EXPECT_EQ(model.sessionCancels(), 1);  // and its warm-up, if still loading, abandoned
    EXPECT_THAT(model.prewarmedInstructions(), ElementsAre(std::nullopt, std::nullopt));

    model.setAvailability(EngineAvailability::loading());
    holder.prewarm();
    EXPECT_FALSE(holder.hasSession());
    EXPECT_EQ(model.prewarms(), 2);
    EXPECT_EQ(model.sessionCancels(), 2);
}

TEST(PrewarmSessionHolderTest, GoingAwayCancelsTheKeptWarmUp) {
    fake::FakeLanguageModel model;
    {
        PrewarmSessionHolder holder(model);
        holder.prewarm();
        EXPECT_EQ(model.sessionCancels(), 0);
    }
    EXPECT_EQ(model.sessionCancels(), 1);
    EXPECT_EQ(model.sessionsAlive(), 0);
}

TEST_F(LocalModelPolisherTest, PrewarmsFromSeveralThreadsRunOneAtATime) {
    PrewarmSessionHolder& holder = polisher.prewarmHolder();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&holder] {
            for (int i = 0; i < 50; ++i) holder.prewarm("warm up");
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(model.prewarms(), 200);
    EXPECT_EQ(model.sessionsAlive(), 1);
}

}  // namespace
}  // namespace nupo
