// The MeCab tokenizer on real sentences with the IPADIC dictionary.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "core/dictionary/dictionary_matching.h"
#include "core/dictionary/mecab_tokenizer.h"
#include "core/text/text.h"
#include "reading_test_support.h"

namespace nupo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct Word {
    std::string surface;
    std::string reading;  // "-" when absent
    bool operator==(const Word&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Word& w) { return os << w.surface << "/" << w.reading; }

std::vector<Word> words(const JapaneseTokenizer& tokenizer, const std::string& textValue) {
    const std::u16string units = text::toUtf16(textValue);
    std::vector<Word> out;
    for (const JapaneseToken& t : tokenizer.tokenize(textValue))
        out.push_back({text::fromUtf16(units.substr(t.utf16Start, t.utf16Length)), t.reading.value_or("-")});
    return out;
}

class MecabTokenizerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tokenizer.isAvailable()) GTEST_SKIP() << "IPADIC not installed at " << NUPO_MECAB_DICDIR;
    }
    MecabTokenizer tokenizer{NUPO_MECAB_DICDIR};
};

TEST_F(MecabTokenizerTest, WordsWithKatakanaReadings) {
    EXPECT_THAT(words(tokenizer, "東京駅に行く"), ElementsAre(Word{"東京", "トウキョウ"}, Word{"駅", "エキ"},
                                                              Word{"に", "ニ"}, Word{"行く", "イク"}));
    EXPECT_THAT(words(tokenizer, "ヌポのテスト"),
                ElementsAre(Word{"ヌポ", "-"}, Word{"の", "ノ"}, Word{"テスト", "テスト"}));
    EXPECT_THAT(words(tokenizer, "コーヒー"), ElementsAre(Word{"コーヒー", "コーヒー"}));
}

TEST_F(MecabTokenizerTest, SymbolsAndSpacesAreNotWords) {
    EXPECT_THAT(words(tokenizer, "テスト・グミ"),
                ElementsAre(Word{"テスト", "テスト"}, Word{"グミ", "グミ"}));
    EXPECT_THAT(words(tokenizer, "テスト、グミ。"),
                ElementsAre(Word{"テスト", "テスト"}, Word{"グミ", "グミ"}));
    EXPECT_THAT(words(tokenizer, "テスト　グミ"),
                ElementsAre(Word{"テスト", "テスト"}, Word{"グミ", "グミ"}));
    EXPECT_THAT(words(tokenizer, "  "), IsEmpty());
}

TEST_F(MecabTokenizerTest, ProlongedMarkStaysWithTheWordBeforeIt) {
    // IPADIC alone gives こ / ー / ひ / ー and ぬ / ー / ぽ.
    EXPECT_THAT(words(tokenizer, "こーひー"), ElementsAre(Word{"こー", "コー"}, Word{"ひー", "ヒー"}));
    EXPECT_THAT(words(tokenizer, "ぬーぽです"),
                ElementsAre(Word{"ぬー", "ヌー"}, Word{"ぽ", "ポ"}, Word{"です", "デス"}));
    // A mark after a gap or a symbol starts a word of its own.
    EXPECT_THAT(words(tokenizer, "ー"), ElementsAre(Word{"ー", "-"}));
    EXPECT_THAT(words(tokenizer, "テスト、ー"), ElementsAre(Word{"テスト", "テスト"}, Word{"ー", "-"}));
    using nupo::testing::aliasEntry;
    EXPECT_EQ(DictionaryMatching::applyLocalReplacementsWithReport(
                  "こーひーを飲む", {aliasEntry("コーヒー", "珈琲")}, false, {}, &tokenizer)
                  .text,
              "珈琲を飲む");
}

TEST_F(MecabTokenizerTest, RangesAreUtf16) {
    const std::vector<JapaneseToken> tokens = tokenizer.tokenize("😀東京");
    ASSERT_FALSE(tokens.empty());
    EXPECT_EQ(tokens.back().utf16Start, 2u);
    EXPECT_EQ(tokens.back().utf16Length, 2u);
}

TEST_F(MecabTokenizerTest, OddInputDoesNotBreakIt) {
    EXPECT_THAT(tokenizer.tokenize(""), IsEmpty());
    const std::string withNul("テスト\0グミ", 13);
    for (const JapaneseToken& t : tokenizer.tokenize(withNul)) EXPECT_LE(t.utf16Start + t.utf16Length, 7u);
    const std::string longText(5000, 'a');
    EXPECT_FALSE(tokenizer.tokenize(longText).empty());
}

TEST_F(MecabTokenizerTest, ConcurrentCallsAgree) {
    const std::string sentence = "えーと、ぬぽのテストです。東京駅でコーヒーを飲む。";
    const std::vector<Word> expected = words(tokenizer, sentence);
    std::vector<std::thread> threads;
    // One byte per thread: std::vector<bool> packs neighbours into one shared word.
    std::vector<char> same(8, false);
    for (std::size_t k = 0; k < same.size(); ++k)
        threads.emplace_back([&, k] {
            bool ok = true;
            for (int i = 0; i < 50; ++i) ok = ok && words(tokenizer, sentence) == expected;
            same[k] = ok;
        });
    for (auto& t : threads) t.join();
    for (char s : same) EXPECT_TRUE(s);
}

TEST_F(MecabTokenizerTest, ReplacementWithRealWords) {
    using nupo::testing::aliasEntry;
    const std::vector<DictionaryEntry> entries{aliasEntry("てすとぐみ", "テスト組"),
                                               aliasEntry("ぬぽ", "nupo"),
                                               aliasEntry("とうきょうえき", "Tokyo Station")};
    EXPECT_EQ(DictionaryMatching::applyLocalReplacementsWithReport("テストグミとヌポのテスト", entries, false,
                                                                   {}, &tokenizer)
                  .text,
              "テスト組とnupoのテスト");
    EXPECT_EQ(
        DictionaryMatching::applyLocalReplacementsWithReport("東京駅に行く", entries, false, {}, &tokenizer)
            .text,
        "東京駅に行く");
    const std::vector<DictionaryEntry> more{aliasEntry("ちぇっくいん", "チェックイン"),
                                            aliasEntry("こーひー", "珈琲"),
                                            aliasEntry("てすとぐみ", "テスト組")};
    EXPECT_EQ(DictionaryMatching::applyLocalReplacementsWithReport("ホテルでチエックインしてコーヒーを飲んだ",
                                                                   more, false, {}, &tokenizer)
                  .text,
              "ホテルでチェックインして珈琲を飲んだ");
    EXPECT_EQ(DictionaryMatching::applyLocalReplacementsWithReport("テスト・グミとテスト、グミ", more, false,
                                                                   {}, &tokenizer)
                  .text,
              "テスト組とテスト、グミ");
    EXPECT_EQ(
        DictionaryMatching::applyLocalReplacementsWithReport("東京駅に行く", entries, true, {}, &tokenizer)
            .text,
        "Tokyo Stationに行く");
}

TEST(MecabTokenizerMissingDictionary, YieldsNoWords) {
    const MecabTokenizer missing("/nonexistent/mecab/dictionary");
    EXPECT_FALSE(missing.isAvailable());
    EXPECT_THAT(missing.tokenize("東京駅"), IsEmpty());
    using nupo::testing::aliasEntry;
    EXPECT_EQ(DictionaryMatching::applyLocalReplacementsWithReport("ヌポ", {aliasEntry("ぬぽ", "nupo")},
                                                                   false, {}, &missing)
                  .text,
              "ヌポ");
}

TEST(BackgroundMecabTokenizer, LoadsOffTheCallingThreadAndServesSeveralThreadsOnceLoaded) {
    using nupo::testing::aliasEntry;
    const BackgroundMecabTokenizer tokenizer;
    const MecabTokenizer direct;
    const std::vector<DictionaryEntry> entries{aliasEntry("てすとぐみ", "テスト組")};
    std::vector<std::string> results(8);
    std::vector<std::thread> threads;
    for (std::size_t k = 0; k < results.size(); ++k)
        threads.emplace_back([&, k] {
            results[k] = DictionaryMatching::applyLocalReplacementsWithReport("テストグミです", entries,
                                                                              false, {}, &tokenizer)
                             .text;
        });
    for (auto& t : threads) t.join();
    EXPECT_TRUE(tokenizer.isLoaded());
    EXPECT_EQ(tokenizer.isAvailable(), direct.isAvailable());
    for (const std::string& result : results)
        EXPECT_EQ(result, direct.isAvailable() ? "テスト組です" : "テストグミです");
    EXPECT_EQ(tokenizer.tokenize("東京駅"), direct.tokenize("東京駅"));

    // A missing dictionary loads as "no words", never as a failure.
    const BackgroundMecabTokenizer missing("/nonexistent/ipadic");
    EXPECT_FALSE(missing.isAvailable());
    EXPECT_THAT(missing.tokenize("東京駅"), IsEmpty());
}

}  // namespace
}  // namespace nupo
