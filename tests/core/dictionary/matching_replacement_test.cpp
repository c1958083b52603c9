// Literal replacement: candidate tiers, ordering and the greedy non-overlapping selection.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/dictionary/dictionary_matching.h"
#include "core/dictionary/mecab_tokenizer.h"
#include "core/dictionary/replacement_engine.h"
#include "reading_test_support.h"

namespace nupo {
namespace {

using nupo::testing::aliasEntry;
using nupo::testing::plainEntry;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

struct ReplacementCase {
    const char* name;
    std::vector<DictionaryEntry> entries;
    std::vector<std::string> protectedTerms;
    std::string input;
    std::string expected;
    std::vector<std::string> applied;
};

class LiteralReplacement : public ::testing::TestWithParam<ReplacementCase> {};

TEST_P(LiteralReplacement, RewritesAsExpected) {
    const ReplacementCase& c = GetParam();
    const TextSet protectedTerms(c.protectedTerms.begin(), c.protectedTerms.end());
    for (auto apply : {&replacement::applyLocalReplacements, &replacement::applyLocalReplacementsNaively}) {
        const ReplacementReport report = apply(c.input, c.entries, false, protectedTerms, nullptr);
        EXPECT_EQ(report.text, c.expected);
        EXPECT_THAT(report.appliedTerms, UnorderedElementsAreArray(c.applied));
    }
    const ReplacementReport viaApi = DictionaryMatching::applyLocalReplacementsWithReport(
        c.input, c.entries, false, protectedTerms, nullptr);
    EXPECT_EQ(viaApi.text, c.expected);
}

const std::vector<DictionaryEntry> tokyo{aliasEntry("とうきょう", "東京"),
                                         aliasEntry("とうきょうえき", "東京駅")};

INSTANTIATE_TEST_SUITE_P(
    Cases, LiteralReplacement,
    ::testing::Values(
        ReplacementCase{"ProlongedAlias",
                        {aliasEntry("でーたべーす", "データベース")},
                        {},
                        "でーたべーすを使う",
                        "データベースを使う",
                        {"データベース"}},
        ReplacementCase{"TermNeverRewrittenInsideItself",
                        {aliasEntry("なみ", "なみかぜ")},
                        {},
                        "なみかぜ",
                        "なみかぜ",
                        {}},
        ReplacementCase{
            "AliasBecomesLongerTerm", {aliasEntry("なみ", "なみかぜ")}, {}, "なみ", "なみかぜ", {"なみかぜ"}},
        ReplacementCase{"RepeatedAlias", {aliasEntry("なみ", "波")}, {}, "なみなみ", "波波", {"波"}},
        ReplacementCase{"OccurrencesDoNotOverlap", {aliasEntry("ああ", "X")}, {}, "あああ", "Xあ", {"X"}},
        ReplacementCase{
            "AsciiAliasBetweenSpaces", {aliasEntry("ai", "AI")}, {}, "use ai now", "use AI now", {"AI"}},
        ReplacementCase{"AsciiAliasInsideWord", {aliasEntry("ai", "AI")}, {}, "said", "said", {}},
        ReplacementCase{"AsciiAliasBeforeDigit", {aliasEntry("ai", "AI")}, {}, "ai2", "ai2", {}},
        ReplacementCase{"AsciiAliasBeforeKana", {aliasEntry("ai", "AI")}, {}, "aiです", "AIです", {"AI"}},
        ReplacementCase{"AsciiAliasAtBothEnds", {aliasEntry("ai", "AI")}, {}, "ai", "AI", {"AI"}},
        ReplacementCase{
            "AsciiAliasSkipsWordThenMatches", {aliasEntry("ai", "AI")}, {}, "said ai", "said AI", {"AI"}},
        ReplacementCase{
            "NonAsciiAliasIgnoresWordBoundaries", {aliasEntry("ai!", "X")}, {}, "bai!c", "bXc", {"X"}},
        ReplacementCase{"LongestMatchWins", tokyo, {}, "とうきょうえき", "東京駅", {"東京駅"}},
        ReplacementCase{"ShorterMatchWhereLongerIsAbsent", tokyo, {}, "とうきょうと", "東京と", {"東京"}},
        ReplacementCase{"NoChaining",
                        {aliasEntry("a1", "b1"), aliasEntry("b1", "c1")},
                        {},
                        "a1 b1",
                        "b1 c1",
                        {"b1", "c1"}},
        ReplacementCase{"EqualLengthProtectedTermBeatsAlias",
                        {aliasEntry("かぜ", "風"), aliasEntry("なみ", "なか")},
                        {},
                        "なかぜ",
                        "なかぜ",
                        {}},
        ReplacementCase{"EqualLengthAndTierEarlierSpanWins",
                        {aliasEntry("すと", "A"), aliasEntry("てす", "B")},
                        {},
                        "てすと",
                        "Bと",
                        {"B"}},
        ReplacementCase{"SameSpanEarlierLineWins",
                        {aliasEntry("ねこ", "猫"), aliasEntry("ねこ", "ネコ")},
                        {},
                        "ねこ",
                        "猫",
                        {"猫"}},
        ReplacementCase{"AdditionalProtectedTermBlocksEqualLength",
                        {aliasEntry("なみ", "波")},
                        {"みか"},
                        "なみか",
                        "なみか",
                        {}},
        ReplacementCase{"LongerMatchRewritesAcrossProtectedTerm",
                        {aliasEntry("なみ", "波"), aliasEntry("なみか", "X")},
                        {"みか"},
                        "なみかなみ",
                        "X波",
                        {"X", "波"}},
        ReplacementCase{"AsciiProtectedTermObeysBoundaries",
                        {aliasEntry("bで", "X")},
                        {"ab"},
                        "abで xabで",
                        "abで xaX",
                        {"X"}},
        ReplacementCase{"AdditionalProtectedTermEqualToAliasStillProtects",
                        {aliasEntry("a1", "b1")},
                        {"a1"},
                        "a1 a1",
                        "a1 a1",
                        {}},
        ReplacementCase{"TermProtectionIgnoresWordBoundaries",
                        {aliasEntry("zz", "ab"), aliasEntry("bで", "X")},
                        {},
                        "xabで",
                        "xabで",
                        {}},
        ReplacementCase{"PlainEntryTermIsNotProtected",
                        {plainEntry("なみか"), aliasEntry("みか", "X")},
                        {},
                        "なみか",
                        "なX",
                        {"X"}},
        ReplacementCase{"ProtectedTermsAloneChangeNothing", {}, {"なみ"}, "なみ", "なみ", {}},
        ReplacementCase{"PlainEntriesNeverChangeText",
                        {plainEntry("東京"), plainEntry("とうきょう")},
                        {},
                        "とうきょう",
                        "とうきょう",
                        {}},
        ReplacementCase{"AppliedTermReportedOnce",
                        {aliasEntry("ぬぽ", "nupo"), aliasEntry("ヌポ", "nupo")},
                        {},
                        "ぬぽとヌポ",
                        "nupoとnupo",
                        {"nupo"}},
        ReplacementCase{"ComposedAliasMatchesDecomposedText",
                        {aliasEntry("\u304C\u3063\u3053\u3046", "学校")},
                        {},
                        "\u304B\u3099\u3063\u3053\u3046へ",
                        "学校へ",
                        {"学校"}},
        ReplacementCase{"BaseLetterNeverMatchesHalfACharacter",
                        {aliasEntry("か", "X")},
                        {},
                        "\u304B\u3099か",
                        "\u304B\u3099X",
                        {"X"}},
        ReplacementCase{"UntouchedTextKeepsItsOwnForm",
                        {aliasEntry("x", "Y")},
                        {},
                        "cafe\u0301 x",
                        "cafe\u0301 Y",
                        {"Y"}},
        ReplacementCase{"EmptyText", {aliasEntry("a", "b")}, {}, "", "", {}},
        ReplacementCase{"NoEntries", {}, {}, "abc", "abc", {}}),
    [](const ::testing::TestParamInfo<ReplacementCase>& info) { return std::string(info.param.name); });

TEST(LocalReplacement, AliasBeatsReadingMatchOfEqualLength) {
    // てす is both a literal alias and, through the word テす, a reading match of equal length.
    const std::vector<DictionaryEntry> entries{aliasEntry("すと", "A"), aliasEntry("てす", "B")};
    const testing::ScriptedTokenizer tokenizer({{"テす", std::nullopt}, {"と", std::nullopt}});
    const ReplacementReport report =
        DictionaryMatching::applyLocalReplacementsWithReport("テすと", entries, false, {}, &tokenizer);
    EXPECT_EQ(report.text, "テA");
}

TEST(LocalReplacement, ReportIsEmptyWhenNothingChanges) {
    const ReplacementReport report = DictionaryMatching::applyLocalReplacementsWithReport(
        "abc", {aliasEntry("x", "y")}, false, {}, nullptr);
    EXPECT_EQ(report.text, "abc");
    EXPECT_THAT(report.appliedTerms, IsEmpty());
}

}  // namespace
}  // namespace nupo
