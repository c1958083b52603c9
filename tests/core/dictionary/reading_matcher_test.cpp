// Reading-based matching with scripted words.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/dictionary/dictionary_matching.h"
#include "core/dictionary/reading_matcher.h"
#include "reading_test_support.h"

namespace nupo {
namespace {

using nupo::testing::aliasEntry;
using nupo::testing::RawTokenizer;
using nupo::testing::ScriptedTokenizer;
using nupo::testing::Word;

struct Found {
    std::string span;
    int tier;
    int orderIndex;
    std::size_t spanLength;
    bool operator==(const Found&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Found& f) {
    return os << "{" << f.span << " tier " << f.tier << " #" << f.orderIndex << " len " << f.spanLength
              << "}";
}

// Reading candidates of both matchers (which must agree), as spans of the text.
std::vector<Found> readingCandidates(const std::string& textValue,
                                     const std::vector<DictionaryEntry>& entries,
                                     const JapaneseTokenizer& tokenizer, bool allowKanji = false) {
    std::vector<replacement::ReadingSource> sources;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (replacement::qualifiesForReading(entries[i]))
            sources.push_back({static_cast<int>(i), &entries[i]});
    const replacement::TextLayout layout(textValue);
    std::vector<replacement::UnifiedCandidate> fast, naive;
    replacement::ReadingMatcher::appendCandidates(layout, sources, allowKanji, tokenizer, fast);
    replacement::ReadingMatcher::appendCandidatesNaively(layout, sources, allowKanji, tokenizer, naive);
    auto spans = [&](const std::vector<replacement::UnifiedCandidate>& cs) {
        std::vector<Found> out;
        for (const auto& c : cs)
            out.push_back(
                {textValue.substr(c.range.start, c.range.length()), c.tier, c.orderIndex, c.spanLength});
        std::sort(out.begin(), out.end(), [](const Found& a, const Found& b) {
            return std::tie(a.span, a.tier, a.orderIndex) < std::tie(b.span, b.tier, b.orderIndex);
        });
        return out;
    };
    EXPECT_EQ(spans(fast), spans(naive));
    return spans(fast);
}

std::string replaced(const std::string& textValue, const std::vector<DictionaryEntry>& entries,
                     const JapaneseTokenizer& tokenizer, bool allowKanji = false) {
    const std::string fast =
        DictionaryMatching::applyLocalReplacementsWithReport(textValue, entries, allowKanji, {}, &tokenizer)
            .text;
    EXPECT_EQ(
        fast,
        replacement::applyLocalReplacementsNaively(textValue, entries, allowKanji, {}, &tokenizer).text);
    return fast;
}

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(ReadingMatch, KatakanaWordMatchesHiraganaAlias) {
    const ScriptedTokenizer words({{"ヌポ", std::nullopt}, {"の", "ノ"}, {"テスト", "テスト"}});
    EXPECT_EQ(replaced("ヌポのテスト", {aliasEntry("ぬぽ", "nupo")}, words), "nupoのテスト");
}

TEST(ReadingMatch, ProlongedMarksReadAsVowels) {
    const ScriptedTokenizer words(std::vector<Word>{{"コーヒー", "コーヒー"}});
    EXPECT_THAT(readingCandidates("コーヒー", {aliasEntry("こーひー", "珈琲")}, words),
                ElementsAre(Found{"コーヒー", 2, 0, 4}));
}

TEST(ReadingMatch, RelaxedSmallVowelsNeedFourCharacterAlias) {
    const ScriptedTokenizer words({{"チエックイン", std::nullopt}});
    EXPECT_THAT(readingCandidates("チエックイン", {aliasEntry("ちぇっくいん", "チェックイン")}, words),
                ElementsAre(Found{"チエックイン", 1, 0, 6}));
    const ScriptedTokenizer four({{"チエック", std::nullopt}});
    EXPECT_THAT(readingCandidates("チエック", {aliasEntry("ちぇっく", "X")}, four),
                ElementsAre(Found{"チエック", 1, 0, 4}));
    const ScriptedTokenizer three({{"チエッ", std::nullopt}});
    EXPECT_THAT(readingCandidates("チエッ", {aliasEntry("ちぇっ", "X")}, three), IsEmpty());
    EXPECT_EQ(replaced("チエックインする", {aliasEntry("ちぇっくいん", "チェックイン")},
                       ScriptedTokenizer({{"チエックイン", std::nullopt}, {"する", "スル"}})),
              "チェックインする");
}

TEST(ReadingMatch, WordsJoinOnlyAcrossInlineSeparators) {
    const std::vector<DictionaryEntry> entries{aliasEntry("ぬぽ", "nupo")};
    const ScriptedTokenizer words({{"ヌ", std::nullopt}, {"ポ", std::nullopt}});
    EXPECT_EQ(replaced("ヌ ポ", entries, words), "nupo");
    EXPECT_EQ(replaced("ヌ・ポ", entries, words), "nupo");
    EXPECT_EQ(replaced("ヌ\u3000・ ポ", entries, words), "nupo");
    EXPECT_EQ(replaced("ヌポ", entries, words), "nupo");
    EXPECT_EQ(replaced("ヌ、ポ", entries, words), "ヌ、ポ");
    EXPECT_EQ(replaced("ヌxポ", entries, words), "ヌxポ");
    // The span's length counts the separators, so it beats a shorter literal match.
    EXPECT_THAT(readingCandidates("ヌ・ポ", entries, words), ElementsAre(Found{"ヌ・ポ", 2, 0, 3}));
}

TEST(ReadingMatch, WordWithoutReadingEndsTheSpan) {
    const ScriptedTokenizer words({{"ヌ", std::nullopt}, {"2", std::nullopt}, {"ポ", std::nullopt}});
    EXPECT_EQ(replaced("ヌ2ポ", {aliasEntry("ぬぽ", "nupo")}, words), "ヌ2ポ");
}

TEST(ReadingMatch, KanjiWordsNeedPermissionLongAliasAndNoNeighbouringIdeograph) {
    const std::vector<DictionaryEntry> station{aliasEntry("とうきょうえき", "Tokyo Station")};
    const ScriptedTokenizer words(
        {{"新", "シン"}, {"東京", "トウキョウ"}, {"駅", "エキ"}, {"前", "マエ"}, {"へ", "ヘ"}});
    EXPECT_EQ(replaced("東京駅へ", station, words, false), "東京駅へ");
    EXPECT_EQ(replaced("東京駅へ", station, words, true), "Tokyo Stationへ");
    EXPECT_EQ(replaced("新東京駅へ", station, words, true), "新東京駅へ");
    EXPECT_EQ(replaced("東京駅前", station, words, true), "東京駅前");
    // A separator is not an ideograph: the neighbour test looks only at the adjacent character.
    EXPECT_EQ(replaced("新 東京駅 前", station, words, true), "新 Tokyo Station 前");

    const ScriptedTokenizer eki(std::vector<Word>{{"駅", "エキ"}});
    EXPECT_THAT(readingCandidates("駅", {aliasEntry("えき", "X")}, eki, true), IsEmpty());
    const ScriptedTokenizer hon({{"本", "ホン"}, {"だ", "ダ"}});
    EXPECT_THAT(readingCandidates("本だ", {aliasEntry("ほんだ", "Honda")}, hon, true),
                ElementsAre(Found{"本だ", 2, 0, 2}));
    EXPECT_THAT(readingCandidates("本だ", {aliasEntry("ほんだ", "Honda")}, hon, false), IsEmpty());
}

TEST(ReadingMatch, KanaSpansIgnoreNeighbouringIdeographs) {
    const ScriptedTokenizer words({{"新", "シン"}, {"ヌポ", std::nullopt}, {"前", "マエ"}});
    EXPECT_EQ(replaced("新ヌポ前", {aliasEntry("ぬぽ", "nupo")}, words, false), "新nupo前");
    EXPECT_EQ(replaced("新ヌポ前", {aliasEntry("ぬぽ", "nupo")}, words, true), "新nupo前");
}

TEST(ReadingMatch, ExactReadingBeatsEarlierRelaxedRuleOnTheSameSpan) {
    const std::vector<DictionaryEntry> entries{aliasEntry("ちぇっくいん", "relaxed"),
                                               aliasEntry("ちえっくいん", "exact")};
    const ScriptedTokenizer words({{"チエックイン", std::nullopt}});
    EXPECT_THAT(readingCandidates("チエックイン", entries, words),
                ElementsAre(Found{"チエックイン", 1, 0, 6}, Found{"チエックイン", 2, 1, 6}));
    EXPECT_EQ(replaced("チエックイン", entries, words), "exact");
}

TEST(ReadingMatch, IterationMarkIsNotAnIdeographNeighbour) {
    const ScriptedTokenizer words({{"々", std::nullopt}, {"東京", "トウキョウ"}});
    EXPECT_EQ(replaced("々東京", {aliasEntry("とうきょう", "Tokyo")}, words, true), "々Tokyo");
}

TEST(ReadingMatch, OneCharacterAliasMakesNoRule) {
    const ScriptedTokenizer words({{"ヌ", std::nullopt}});
    EXPECT_THAT(readingCandidates("ヌ", {aliasEntry("ぬ", "X")}, words), IsEmpty());
    EXPECT_EQ(replaced("ヌ", {aliasEntry("ぬ", "X")}, words), "ヌ");
}

TEST(ReadingMatch, NonKanaAliasMakesNoRule) {
    const ScriptedTokenizer words(std::vector<Word>{{"東京", "トウキョウ"}});
    EXPECT_THAT(readingCandidates("東京", {aliasEntry("とうきょう", "")}, words, true), IsEmpty());
    EXPECT_THAT(readingCandidates("東京", {aliasEntry("とうkyou", "X")}, words, true), IsEmpty());
}

TEST(ReadingMatch, SeveralRulesAndSpans) {
    const std::vector<DictionaryEntry> entries{
        aliasEntry("てすと", "TEST"), aliasEntry("てすとぐみ", "テスト組"), aliasEntry("テスト", "test")};
    const ScriptedTokenizer words({{"テスト", "テスト"}, {"グミ", "グミ"}});
    EXPECT_THAT(
        readingCandidates("テストグミ", entries, words),
        ElementsAre(Found{"テスト", 2, 0, 3}, Found{"テスト", 2, 2, 3}, Found{"テストグミ", 2, 1, 5}));
    // The longer span wins over the literal alias テスト.
    EXPECT_EQ(replaced("テストグミ", entries, words), "テスト組");
    EXPECT_EQ(replaced("テストだ", entries, ScriptedTokenizer({{"テスト", "テスト"}, {"だ", "ダ"}})),
              "testだ");
}

TEST(ReadingMatch, LiteralBeatsReadingAtEqualLengthButLongerReadingWins) {
    const std::vector<DictionaryEntry> entries{aliasEntry("ぬぽ", "nupo"), aliasEntry("ヌポ", "NUPO")};
    const ScriptedTokenizer words({{"ヌポ", std::nullopt}});
    EXPECT_EQ(replaced("ヌポ", entries, words), "NUPO");
}

TEST(ReadingMatch, ProtectedTermBlocksEqualLengthReadingMatch) {
    const std::vector<DictionaryEntry> entries{aliasEntry("ぬぽ", "nupo")};
    const ScriptedTokenizer words({{"ヌポ", std::nullopt}});
    const TextSet protectedTerms{"ヌポ"};
    EXPECT_EQ(
        DictionaryMatching::applyLocalReplacementsWithReport("ヌポ", entries, false, protectedTerms, &words)
            .text,
        "ヌポ");
}

TEST(ReadingMatch, OddTokenRangesAreIgnored) {
    const std::vector<DictionaryEntry> entries{aliasEntry("ぬぽ", "nupo")};
    const std::string textValue = "😀ヌポ\u304B\u3099";  // 😀 is two UTF-16 units
    const RawTokenizer odd({
        {1, 2, std::nullopt},    // starts inside the surrogate pair
        {0, 0, std::nullopt},    // empty
        {5, 1, "カ"},            // か without its combining mark
        {4, 100, std::nullopt},  // past the end
        {SIZE_MAX, 2, std::nullopt},
        {2, 2, std::nullopt},  // ヌポ: fine
    });
    EXPECT_EQ(replaced(textValue, entries, odd), "😀nupo\u304B\u3099");
}

TEST(ReadingMatch, OverlappingWordsDoNotJoin) {
    const std::vector<DictionaryEntry> entries{aliasEntry("ぬぽぽ", "X")};
    const RawTokenizer overlapping({{0, 2, std::nullopt}, {1, 2, std::nullopt}});
    EXPECT_EQ(replaced("ヌポポ", entries, overlapping), "ヌポポ");
}

TEST(ReadingMatch, NoTokenizerMeansNoReadingMatches) {
    EXPECT_EQ(DictionaryMatching::applyLocalReplacementsWithReport("ヌポ", {aliasEntry("ぬぽ", "nupo")}, true,
                                                                   {}, nullptr)
                  .text,
              "ヌポ");
}

}  // namespace
}  // namespace nupo
