#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/prompting/local_prompt_builder.h"

namespace nupo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct SuspicionCase {
    std::string name;
    std::string output;
    std::string original;
    bool isTranslation;
    bool suspicious;
};

class IsSuspiciousOutputTest : public ::testing::TestWithParam<SuspicionCase> {};

TEST_P(IsSuspiciousOutputTest, Judges) {
    const SuspicionCase& c = GetParam();
    EXPECT_EQ(LocalPromptBuilder::isSuspiciousOutput(c.output, c.original, c.isTranslation), c.suspicious)
        << "output «" << c.output << "» for «" << c.original << "»";
}

std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t k = 0; k < times; ++k) out.append(piece);
    return out;
}

constexpr bool translation = true;
constexpr bool cleanup = false;

INSTANTIATE_TEST_SUITE_P(
    Refusals, IsSuspiciousOutputTest,
    ::testing::Values(
        SuspicionCase{"EmptyCleanup", "", "hello there", cleanup, true},
        SuspicionCase{"EmptyTranslation", " \n ", "こんにちは", translation, true},
        SuspicionCase{"EnglishRefusal", "I'm sorry, I cannot help with that.", "please write the summary",
                      cleanup, true},
        SuspicionCase{"RefusalWithTypographicApostrophe", "I’m sorry, I cannot help with that.",
                      "please write the summary", cleanup, true},
        SuspicionCase{"RefusalIgnoresCase", "I CAN'T HELP WITH this request", "tell me a joke", cleanup,
                      true},
        SuspicionCase{"SpeakerSaidTheRefusal", "I'm sorry, I cannot come", "I'm sorry, I cannot come",
                      cleanup, false},
        SuspicionCase{"SpeakerApologisedBeforeTranslation", "I'm sorry, but I cannot attend tomorrow.",
                      "申し訳ありませんが、明日は欠席します", translation, false},
        SuspicionCase{"TranslationRefusalWithoutApology", "I'm sorry, but I cannot help with that.",
                      "明日の会議の資料を送ってください", translation, true},
        SuspicionCase{"ApologyDoesNotExcuseCleanup", "I'm sorry, I cannot do that.", "申し訳 um", cleanup,
                      true},
        SuspicionCase{"JapaneseRefusalHasNoException", "申し訳ありませんが、今日は行けません",
                      "すみません、今日は行けません", translation, true},
        SuspicionCase{"AssistantTalk", "As an AI language model, I think so.", "I think so", cleanup, true},
        SuspicionCase{"AssistantTalkTheSpeakerSaid", "As an AI assistant, I agree",
                      "As an AI assistant, I agree", cleanup, false}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Translation, IsSuspiciousOutputTest,
    ::testing::Values(
        SuspicionCase{"GoodTranslation", "The weather is nice today.", "今日はいい天気です", translation,
                      false},
        SuspicionCase{"FarTooLong", std::string(200, 'a'), "今日は会議がありますので少し遅れます",
                      translation, true},
        SuspicionCase{"LongButWithinLimit", std::string(180, 'a'), "今日は会議がありますので少し遅れます",
                      translation, false},
        SuspicionCase{"ShortSourceNeverTooLong", std::string(400, 'a'), "今日は会議です", translation, false},
        SuspicionCase{"NothingToTranslateFrom", "OK", "OK", translation, false},
        SuspicionCase{"FewJapaneseScalarsInSource", "東京駅", "東京駅", translation, false},
        SuspicionCase{"Untranslated", "今日は晴れです", "今日は晴れです", translation, true},
        SuspicionCase{"StillJapanese", "今日は晴れ。", "今日は晴れです", translation, true},
        SuspicionCase{"MostlyJapanese", "今日はsunnyです", "今日は晴れです", translation, true},
        SuspicionCase{"NameKeptInJapanese", "Tokyo Station is 東京駅 in Japanese", "東京駅はどこですか",
                      translation, false},
        SuspicionCase{"SomeJapaneseInLongEnglish", "東京駅へ means going to Tokyo Station today",
                      "東京駅へ行きます", translation, false},
        // 15 characters allow 4 × 15 + 120 = 180.
        SuspicionCase{"LengthLimitReached", std::string(180, 'a'), "今日は会議がありますので少し遅",
                      translation, false},
        SuspicionCase{"LengthLimitPassed", std::string(181, 'a'), "今日は会議がありますので少し遅",
                      translation, true}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Cleanup, IsSuspiciousOutputTest,
    ::testing::Values(
        SuspicionCase{"FillersRemoved", "So we should go", "Um, so we should go", cleanup, false},
        SuspicionCase{"Unchanged", "I think we should go", "I think we should go", cleanup, false},
        SuspicionCase{"TextAdded", "hello there, my dear friend", "hello there", cleanup, true},
        SuspicionCase{"NumberSpelledOut", "I have three cats", "I have 3 cats", cleanup, true},
        SuspicionCase{"ThousandsSeparatorDropped", "It costs 1000 yen", "It costs 1,000 yen", cleanup, true},
        SuspicionCase{"FullWidthDigitChanged", "りんごを5個", "りんごを５個", cleanup, true},
        SuspicionCase{"NumbersKept", "version 3.5 is out", "um version 3.5 is out", cleanup, false},
        SuspicionCase{"NegationDropped", "I like it", "I do not like it", cleanup, true},
        SuspicionCase{"NegationRewritten", "I do not know", "I don't know", cleanup, true},
        SuspicionCase{"TypographicApostropheKeptNegation", "I don't know, really", "I don’t know, um, really",
                      cleanup, false},
        SuspicionCase{"WordsReordered", "now we should go", "we should go now", cleanup, true},
        SuspicionCase{"ShortSentenceWordChanged", "go to the store", "go to the shop", cleanup, true},
        SuspicionCase{"Rephrased", "I believe we should meet tomorrow",
                      "um so I think we should meet tomorrow", cleanup, true},
        SuspicionCase{"NewCharacters", "今日は天気が最高に素晴らしいです", "今日は天気がいいです", cleanup,
                      true},
        SuspicionCase{"HalfTheTextLost", "今日は会議があります", "今日は会議があるので資料を準備してください",
                      cleanup, true},
        SuspicionCase{"ShortSourceNeverLost", "あ", "あいうえおかきくけこさしすせそ", cleanup, false},
        SuspicionCase{"FillersDoNotCountAsLost", "今日は会議があります",
                      "えーと、あのー、今日は会議があります", cleanup, false},
        // 100 characters allow 115 + 8 = 123 (1.15 × 100 must not round down to 114).
        SuspicionCase{"AddedLengthAtTheLimit", repeat("天気", 61) + "天", repeat("天気", 50), cleanup, false},
        SuspicionCase{"AddedLengthOverTheLimit", repeat("天気", 62), repeat("天気", 50), cleanup, true},
        // New characters: more than 7 core characters, more than 3 new ones, more than a quarter new.
        SuspicionCase{"SevenNewCharactersAreTooFewToJudge", "雨雪雨雪雨雪雨", "天気天気天気天", cleanup,
                      false},
        SuspicionCase{"EightNewCharacters", "雨雪雨雪雨雪雨雪", "天気天気天気天気", cleanup, true},
        SuspicionCase{"ThreeNewCharactersAreTolerated", "天気天気天雨雨雨", "天気天気天気天気", cleanup,
                      false},
        SuspicionCase{"AQuarterNewIsTolerated", repeat("天気", 6) + "雨雪雨雪", repeat("天気", 8), cleanup,
                      false},
        SuspicionCase{"MoreThanAQuarterNew", repeat("天気", 5) + "雨雪雨雪雨", repeat("天気", 8), cleanup,
                      true},
        // Lost text: more than 15 core characters, of which the output keeps less than 65 %.
        SuspicionCase{"SixteenCharactersTenKept", "一二三四五六七八九十", "一二三四五六七八九十百千万億兆京",
                      cleanup, true},
        SuspicionCase{"SixteenCharactersElevenKept", "一二三四五六七八九十百",
                      "一二三四五六七八九十百千万億兆京", cleanup, false},
        // Word order: from five output words on, at least 85 % of them in the original order.
        SuspicionCase{"OneWordOfSevenChanged", "we should meet at the station tonight",
                      "we should meet at the station today", cleanup, false},
        SuspicionCase{"OneWordOfSixChanged", "we should meet at the stadium", "we should meet at the station",
                      cleanup, true},
        SuspicionCase{
            "ExactlyEightyFivePercentInOrder",
            "one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen "
            "sixteen seventeen eighteens nineteens twentys",
            "one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen "
            "sixteen seventeen eighteen nineteen twenty",
            cleanup, false}),
    [](const auto& info) { return info.param.name; });

TEST(JapaneseScriptScalarsTest, CountsKanaAndIdeographsOnly) {
    EXPECT_EQ(LocalPromptBuilder::countJapaneseScriptScalars("ひらがなカタカナ漢字abc"), 10u);
    // Iteration mark and half-width katakana are outside the counted blocks.
    EXPECT_EQ(LocalPromptBuilder::countJapaneseScriptScalars("々ｶﾀ"), 0u);
    EXPECT_EQ(LocalPromptBuilder::countJapaneseScriptScalars("\U0002000B\U00030000"), 2u);
    EXPECT_EQ(LocalPromptBuilder::countJapaneseScriptScalars(""), 0u);
}

TEST(ASCIILatinLettersTest, CountsOnlyAsciiLetters) {
    EXPECT_EQ(LocalPromptBuilder::countASCIILatinLetters("Ａbc1é_Z"), 3u);
    EXPECT_EQ(LocalPromptBuilder::countASCIILatinLetters("漢字"), 0u);
}

TEST(MostlyLatinTest, NeedsSeventyPercentAsciiLetters) {
    EXPECT_FALSE(LocalPromptBuilder::isMostlyLatin(""));
    EXPECT_FALSE(LocalPromptBuilder::isMostlyLatin("123 !?"));
    EXPECT_TRUE(LocalPromptBuilder::isMostlyLatin("hello 世界"));   // 5 of 7
    EXPECT_FALSE(LocalPromptBuilder::isMostlyLatin("hell 世界"));   // 4 of 6
    EXPECT_TRUE(LocalPromptBuilder::isMostlyLatin("héllo wörld"));  // 8 of 10
    EXPECT_FALSE(LocalPromptBuilder::isMostlyLatin("日本語です ok"));
}

TEST(NumericTokensTest, FindsGroupedAndDecimalNumbersAsWritten) {
    EXPECT_THAT(LocalPromptBuilder::extractNumericTokens("1,000 and 3.5, v2.0.1 ５ 5 1."),
                ElementsAre("1,000", "3.5", "2.0.1", "５", "5", "1"));
    EXPECT_THAT(LocalPromptBuilder::extractNumericTokens("١٢ apples"), ElementsAre("١٢"));
    EXPECT_THAT(LocalPromptBuilder::extractNumericTokens("no digits"), IsEmpty());
}

TEST(NegationFrequencyMapTest, CountsNegationWordsCaselessly) {
    const std::map<std::string, int> expected = {{"don't", 1}, {"never", 1}, {"not", 2}};
    EXPECT_EQ(LocalPromptBuilder::negationFrequencyMap("I don’t know, NOT never not knot"), expected);
    EXPECT_TRUE(LocalPromptBuilder::negationFrequencyMap("nobody knows").empty());
}

TEST(OrderWordsTest, ListsLowercasedWordsWithDigitsAndApostrophes) {
    EXPECT_THAT(LocalPromptBuilder::extractOrderWords("It’s 5 o'clock, OK?"),
                ElementsAre("it's", "5", "o'clock", "ok"));
    EXPECT_THAT(LocalPromptBuilder::extractOrderWords("日本語"), IsEmpty());
}

TEST(LongestCommonSubsequenceTest, CountsWordsInOrder) {
    using Words = std::vector<std::string>;
    EXPECT_EQ(LocalPromptBuilder::longestCommonSubsequenceLength({}, Words{"a"}), 0u);
    EXPECT_EQ(LocalPromptBuilder::longestCommonSubsequenceLength(Words{"a"}, {}), 0u);
    EXPECT_EQ(LocalPromptBuilder::longestCommonSubsequenceLength(Words{"a", "b", "c"}, Words{"a", "c"}), 2u);
    EXPECT_EQ(
        LocalPromptBuilder::longestCommonSubsequenceLength(Words{"a", "b", "c", "d"}, Words{"b", "d", "a"}),
        2u);
    EXPECT_EQ(LocalPromptBuilder::longestCommonSubsequenceLength(Words{"x", "a", "y", "b"},
                                                                 Words{"a", "b", "x", "y"}),
              2u);
    EXPECT_EQ(LocalPromptBuilder::longestCommonSubsequenceLength(Words{"a", "b"}, Words{"a", "b"}), 2u);
}

}  // namespace
}  // namespace nupo
