// Hints, unique terms, English-safe entries and prompt selection.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/dictionary/dictionary_matching.h"
#include "reading_test_support.h"

namespace nupo {
namespace {

using nupo::testing::aliasEntry;
using nupo::testing::plainEntry;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(SpeechRecognitionHints, AddsKatakanaFormOfKanaAliasesForJapaneseOnly) {
    const std::vector<DictionaryEntry> entries{aliasEntry("とうきょうえき", "東京駅")};
    EXPECT_THAT(DictionaryMatching::speechRecognitionHints(entries, true),
                ElementsAre("東京駅", "トウキョウエキ"));
    EXPECT_THAT(DictionaryMatching::speechRecognitionHints(entries, false), ElementsAre("東京駅"));
}

TEST(SpeechRecognitionHints, NeverEmitsATextTwice) {
    const std::vector<DictionaryEntry> entries{
        aliasEntry("ぬぽ", "nupo"),
        plainEntry("ヌポ"),              // equals the previous alias's katakana form
        aliasEntry("てすと", "テスト"),  // term equals its own alias's katakana form
        plainEntry("nupo"),
        plainEntry("\u304C"),            // が
        plainEntry("\u304B\u3099"),      // が, decomposed
        aliasEntry("コーヒー", "珈琲"),  // katakana alias passes through unchanged
        aliasEntry("ai", "AI"),          // not kana: no extra hint
    };
    EXPECT_THAT(DictionaryMatching::speechRecognitionHints(entries, true),
                ElementsAre("nupo", "ヌポ", "テスト", "\u304C", "珈琲", "コーヒー", "AI"));
}

TEST(UniqueTerms, KeepsFirstOccurrenceInOrderWithoutAliases) {
    const std::vector<DictionaryEntry> entries{aliasEntry("a", "X"),       plainEntry("Y"),
                                               aliasEntry("b", "X"),       plainEntry("\u304C"),
                                               plainEntry("\u304B\u3099"), plainEntry("x")};
    EXPECT_THAT(DictionaryMatching::uniqueTerms(entries), ElementsAre("X", "Y", "\u304C", "x"));
}

TEST(ProtectedTerms, UniqueTermsThenEveryAliasWithoutDeduplicatingBetweenThem) {
    const std::vector<DictionaryEntry> entries{aliasEntry("a", "X"), plainEntry("Y"), aliasEntry("X", "Z"),
                                               aliasEntry("a", "X")};
    EXPECT_THAT(DictionaryMatching::protectedTerms(entries), ElementsAre("X", "Y", "Z", "a", "X", "a"));
}

TEST(EnglishSafeEntries, DropsTermsWithJapaneseScriptOnly) {
    const std::vector<DictionaryEntry> entries{aliasEntry("ぬぽ", "nupo"), plainEntry("東京"),
                                               plainEntry("Kubernetes"),   aliasEntry("ai", "ＡＩです"),
                                               plainEntry("々"),           plainEntry("café")};
    EXPECT_THAT(DictionaryMatching::englishSafeEntries(entries),
                ElementsAre(aliasEntry("ぬぽ", "nupo"), plainEntry("Kubernetes"), plainEntry("café")));
}

TEST(SelectPromptEntries, EmptyForNoRoomOrNoEntries) {
    const std::vector<DictionaryEntry> entries{plainEntry("nupo")};
    EXPECT_THAT(DictionaryMatching::selectPromptEntries("nupo", entries, 0), IsEmpty());
    EXPECT_THAT(DictionaryMatching::selectPromptEntries("nupo", entries, -3), IsEmpty());
    EXPECT_THAT(DictionaryMatching::selectPromptEntries("nupo", {}, 5), IsEmpty());
}

TEST(SelectPromptEntries, MentionedEntriesComeFirstInGroupOrder) {
    const std::vector<DictionaryEntry> entries{
        plainEntry("Swift"),               // D
        aliasEntry("くべ", "Kubernetes"),  // B
        plainEntry("Nupo"),                // C: mentioned in another case
        aliasEntry("ぬぽ", "NUPO 2"),      // A: its term, not its alias, is mentioned
        aliasEntry("あい", "AI"),          // A: its alias is mentioned
        plainEntry("Rust"),                // D
    };
    const std::string source = "nupo 2 は あいで動く";
    EXPECT_THAT(DictionaryMatching::selectPromptEntries(source, entries, 10),
                ElementsAre(aliasEntry("ぬぽ", "NUPO 2"), aliasEntry("あい", "AI"), plainEntry("Nupo"),
                            aliasEntry("くべ", "Kubernetes"), plainEntry("Swift"), plainEntry("Rust")));
    EXPECT_THAT(DictionaryMatching::selectPromptEntries(source, entries, 2),
                ElementsAre(aliasEntry("ぬぽ", "NUPO 2"), aliasEntry("あい", "AI")));
}

TEST(SelectPromptEntries, MatchesCanonicallyEquivalentForms) {
    const std::vector<DictionaryEntry> entries{plainEntry("Zed"), plainEntry("Caf\u00E9")};
    EXPECT_THAT(DictionaryMatching::selectPromptEntries("a cafe\u0301 visit", entries, 1),
                ElementsAre(plainEntry("Caf\u00E9")));
}

}  // namespace
}  // namespace nupo
