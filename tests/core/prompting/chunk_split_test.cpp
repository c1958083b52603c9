#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/prompting/local_prompt_builder.h"
#include "core/text/text.h"

namespace nupo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t k = 0; k < times; ++k) out.append(piece);
    return out;
}

std::vector<std::size_t> characterCounts(const std::vector<std::string>& chunks) {
    std::vector<std::size_t> counts;
    for (const auto& chunk : chunks) counts.push_back(text::characterCount(chunk));
    return counts;
}

std::vector<std::string> split(std::string_view text,
                               int maxCharacters = LocalPromptBuilder::defaultMaxChunkCharacters) {
    return LocalPromptBuilder::splitIntoChunks(text, maxCharacters);
}

TEST(SplitIntoChunksTest, WhiteSpaceOnlyGivesNoChunks) {
    EXPECT_THAT(split(""), IsEmpty());
    EXPECT_THAT(split("    "), IsEmpty());
    EXPECT_THAT(split("\n\t 　\u2028"), IsEmpty());
}

TEST(SplitIntoChunksTest, ShortTextIsOneTrimmedChunk) {
    const std::string text = repeat("あ", 550);
    EXPECT_THAT(split(text), ElementsAre(text));
    EXPECT_THAT(split("\n  " + text + " 　"), ElementsAre(text));
}

TEST(SplitIntoChunksTest, LimitBelowOneMeansOneCharacterPerChunk) {
    EXPECT_THAT(split("ab c", 0), ElementsAre("a", "b", "c"));
    EXPECT_THAT(split("が👍🏽 x", -5), ElementsAre("が", "👍🏽", "x"));
}

TEST(SplitIntoChunksTest, FullWidthSentenceEndsNeedNoSpace) {
    const std::string sentence = repeat("あ", 99) + "。";
    EXPECT_THAT(characterCounts(split(repeat(sentence, 12))), ElementsAre(500, 500, 200));
}

TEST(SplitIntoChunksTest, PeriodInsideAWordIsNotASentenceEnd) {
    const std::string head = repeat("あ", 199) + "。";
    const std::string text = head + repeat("い", 300) + "file.txt v1.2" + repeat("う", 100);
    const auto chunks = split(text);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0], head);
}

TEST(SplitIntoChunksTest, PeriodBeforeSpaceIsASentenceEnd) {
    const std::string text = repeat("a", 300) + ". " + repeat("b", 100) + " " + repeat("c", 200);
    EXPECT_THAT(split(text), ElementsAre(repeat("a", 300) + ".", repeat("b", 100) + " " + repeat("c", 200)));
}

TEST(SplitIntoChunksTest, SentenceEndInTheFirstQuarterIsNotUsed) {
    const std::string text = repeat("あ", 100) + "。" + repeat("い", 500);
    EXPECT_THAT(characterCounts(split(text)), ElementsAre(550, 51));
}

TEST(SplitIntoChunksTest, LineBreakComesFirstWhenFarEnoughIn) {
    const std::string text = repeat("a", 200) + "\n" + repeat("b", 100) + "。" + repeat("c", 300);
    EXPECT_THAT(split(text), ElementsAre(repeat("a", 200), repeat("b", 100) + "。" + repeat("c", 300)));
}

TEST(SplitIntoChunksTest, EarlyLineBreakFallsBackToSentenceEnd) {
    const std::string text = repeat("a", 100) + "\n" + repeat("b", 300) + "。" + repeat("c", 200);
    const auto chunks = split(text);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0], repeat("a", 100) + "\n" + repeat("b", 300) + "。");
}

TEST(SplitIntoChunksTest, BreaksAfterWhiteSpaceAndSkipsItInTheRest) {
    EXPECT_THAT(split(repeat("a", 300) + " " + repeat("b", 300)),
                ElementsAre(repeat("a", 300), repeat("b", 300)));
    EXPECT_THAT(split(repeat("a", 300) + "  \t　" + repeat("b", 300)),
                ElementsAre(repeat("a", 300), repeat("b", 300)));
}

TEST(SplitIntoChunksTest, EarlyWhiteSpaceGivesAHardCut) {
    const std::string text = repeat("a", 100) + " " + repeat("b", 500);
    EXPECT_THAT(split(text), ElementsAre(repeat("a", 100) + " " + repeat("b", 449), repeat("b", 51)));
}

TEST(SplitIntoChunksTest, NoBreakPointGivesHardCutsAtTheLimit) {
    EXPECT_THAT(characterCounts(split(repeat("あ", 1200))), ElementsAre(550, 550, 100));
}

TEST(SplitIntoChunksTest, NeverSplitsACharacter) {
    const std::string family = "👨‍👩‍👧";
    const auto chunks = split(repeat(family, 600));
    EXPECT_THAT(characterCounts(chunks), ElementsAre(550, 50));
    EXPECT_EQ(chunks[1], repeat(family, 50));
}

// Whatever the cut points, the chunks keep every non-space character in order and stay in bounds.
TEST(SplitIntoChunksTest, ChunksKeepAllTextWithinTheLimit) {
    const std::vector<std::string> texts = {
        repeat("今日は会議があります。 Then we go home. ", 40),
        repeat("word ", 300),
        repeat("a.b!c?\nd ", 150),
        repeat("ね、", 700) + "end",
        repeat("ab \u0301c", 200),  // a space carrying an accent is not white space
    };
    // Chunking may drop white-space scalars and nothing else.
    const auto withoutSpace = [](std::string_view t) {
        std::u32string kept;
        for (const char32_t c : text::toScalars(t)) {
            if (!text::isMember(c, text::CharSet::whitespaceAndNewlines)) kept.push_back(c);
        }
        return text::fromScalars(kept);
    };
    for (const int limit : {1, 7, 100, 550}) {
        for (const auto& t : texts) {
            const auto chunks = split(t, limit);
            std::string joined;
            for (const auto& chunk : chunks) {
                EXPECT_FALSE(chunk.empty());
                EXPECT_EQ(chunk, text::trim(chunk));
                EXPECT_LE(text::characterCount(chunk), static_cast<std::size_t>(limit));
                joined += chunk;
            }
            EXPECT_EQ(withoutSpace(joined), withoutSpace(t)) << "limit " << limit;
        }
    }
}

struct BreakCase {
    std::string name;
    std::string window;
    std::optional<std::string> next;
    std::optional<std::size_t> expected;
};

class FindPreferredBreakTest : public ::testing::TestWithParam<BreakCase> {};

TEST_P(FindPreferredBreakTest, FindsTheCut) {
    const BreakCase& c = GetParam();
    const std::vector<std::string_view> window = text::characters(c.window);
    const std::optional<std::string_view> next =
        c.next ? std::optional<std::string_view>(*c.next) : std::nullopt;
    EXPECT_EQ(LocalPromptBuilder::findPreferredBreak(window, next), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FindPreferredBreakTest,
                         ::testing::Values(BreakCase{"Empty", "", std::nullopt, std::nullopt},
                                           BreakCase{"LineFeedAtStartOfTinyWindow", "\na", "b", std::nullopt},
                                           BreakCase{"LineFeedAtEndOfTinyWindow", "a\n", "b", 2},
                                           BreakCase{"LineFeedBeatsSentenceEnd", "aaa\nb。cde", "f", 4},
                                           BreakCase{"LineFeedTooEarly", "a\nbcdefgh。i", "j", 10},
                                           BreakCase{"FullWidthMarkInTinyWindow", "。ab", "c", 1},
                                           BreakCase{"FullWidthMarkTooEarly", "。abcdefg", "h", std::nullopt},
                                           BreakCase{"FullWidthMarkAtQuarter", "a！bcdefg", "h", 2},
                                           BreakCase{"QuestionMark", "abcde？fg", "h", 6},
                                           BreakCase{"AsciiMarkBeforeLetter", "ab.c", " ", std::nullopt},
                                           BreakCase{"AsciiMarkBeforeNextSpace", "abc.", " ", 4},
                                           BreakCase{"AsciiMarkBeforeNextLetter", "abc.", "x", std::nullopt},
                                           BreakCase{"AsciiMarkAtEndOfText", "abc!", std::nullopt, 4},
                                           BreakCase{"AsciiMarkBeforeIdeographicSpace", "abc?　d", "e", 4},
                                           BreakCase{"FailingMarksArePassedOver", "aaa。b.cd", "e", 4},
                                           BreakCase{"NoMarkPassesEarlyOnly", "a。bcdefgh.ij", "k",
                                                     std::nullopt},
                                           BreakCase{"LastWhiteSpace", "ab cd ef g", "h", 9},
                                           BreakCase{"WhiteSpaceTooEarly", "a bcdefghi", "j", std::nullopt},
                                           BreakCase{"NothingToBreakAt", "abcdefgh", "i", std::nullopt}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace nupo
