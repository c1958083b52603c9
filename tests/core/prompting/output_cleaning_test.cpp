#include <string>

#include <gtest/gtest.h>

#include "core/prompting/local_prompt_builder.h"

namespace nupo {
namespace {

struct CleaningCase {
    std::string name;
    std::string output;
    std::string sent;
    std::string expected;
};

class CleanModelOutputTest : public ::testing::TestWithParam<CleaningCase> {};

TEST_P(CleanModelOutputTest, StripsOnlyThePackaging) {
    const CleaningCase& c = GetParam();
    EXPECT_EQ(LocalPromptBuilder::cleanModelOutput(c.output, c.sent), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CleanModelOutputTest,
    ::testing::Values(
        CleaningCase{"TranscriptTags", "<transcript>\nHello\n</transcript>", "Hello", "Hello"},
        CleaningCase{"ClosingTagAlone", "Hello </transcript>", "Hello", "Hello"},
        CleaningCase{"EmptyTags", "  <transcript>\n </transcript> ", "Hello", ""},
        CleaningCase{"WhiteSpaceOnly", " \n\t　", "Hello", ""},
        CleaningCase{"CodeFence", "```\nHello\n```", "Hello", "Hello"},
        CleaningCase{"CodeFenceWithLanguageAndNoClosing", "```text\nHello", "Hello", "Hello"},
        CleaningCase{"CodeFenceWithCarriageReturns", "```\r\nHello\r\nWorld\r\n```", "x", "Hello\nWorld"},
        CleaningCase{"IndentedClosingFence", "```\nHello\n  ```\t", "x", "Hello"},
        CleaningCase{"FenceOnly", "```", "x", ""},
        CleaningCase{"BacktickCarryingAccentIsNoFence", "```\u0300\nHello", "x", "```\u0300\nHello"},
        CleaningCase{"FenceInsideTags", "<transcript>\n```\nHello\n```\n</transcript>", "x", "Hello"},
        CleaningCase{"EnglishLabel", "Output: Hello", "Hello", "Hello"},
        CleaningCase{"LabelWithoutSpace", "Translation:Hello", "こんにちは", "Hello"},
        CleaningCase{"LabelTheSpeakerSaid", "Output: Hello", "Output: Hello", "Output: Hello"},
        CleaningCase{"FullWidthColonLabel", "出力：こんにちは", "こんにちは", "こんにちは"},
        CleaningCase{"LabelsAreCaseSensitive", "OUTPUT: Hello", "Hello", "OUTPUT: Hello"},
        CleaningCase{"AtMostOneLabel", "Output: Cleaned: Hello", "Hello", "Cleaned: Hello"},
        CleaningCase{"LabelThenQuotes", "Cleaned: \"Hello\"", "Hello", "Hello"},
        CleaningCase{"StraightQuotes", "\"Hello\"", "Hello", "Hello"},
        CleaningCase{"QuotesWithInnerSpace", "\" Hello \"", "Hello", "Hello"},
        CleaningCase{"InnerQuoteKeepsQuotes", "\"He said \"hi\" twice\"", "x", "\"He said \"hi\" twice\""},
        CleaningCase{"EmptyQuotesKept", "\"\"", "x", "\"\""}, CleaningCase{"LoneQuoteKept", "\"", "x", "\""},
        CleaningCase{"CornerBrackets", "「こんにちは」", "こんにちは", "こんにちは"},
        CleaningCase{"SpeakerQuotedToo", "「こんにちは」", "「こんにちは」", "「こんにちは」"},
        CleaningCase{"WhiteCornerBrackets", "『本』", "本", "本"},
        CleaningCase{"UnbalancedBracketsKept", "「A」と「B」", "x", "「A」と「B」"},
        CleaningCase{"QuoteCarryingAccentIsNotAQuote", "\"\u0301Hello\"", "x", "\"\u0301Hello\""},
        CleaningCase{"PlainTextUntouched", "  Hello, world.  ", "x", "Hello, world."}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace nupo
