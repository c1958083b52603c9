#include "core/prompting/filler_removal.h"

#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/dictionary/dictionary_matching.h"

namespace nupo {
namespace {

using LocalPromptBuilder::normalizedCoreCharacters;
using LocalPromptBuilder::removeObviousFillers;

struct FillerCase {
    const char* input;
    bool isEnglish;
    std::vector<std::string> protectedTerms;
    const char* expected;
};

void PrintTo(const FillerCase& c, std::ostream* os) { *os << "«" << c.input << "»"; }

class FillerRemovalTable : public ::testing::TestWithParam<FillerCase> {};

TEST_P(FillerRemovalTable, GivesExpectedText) {
    const FillerCase& c = GetParam();
    EXPECT_EQ(removeObviousFillers(c.input, c.isEnglish, c.protectedTerms), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Japanese, FillerRemovalTable,
    ::testing::Values(
        FillerCase{"えーと、ぬぽのテストです。", false, {}, "ぬぽのテストです。"},
        // Clause-internal fillers and the commas around them.
        FillerCase{"今日は、えーと、天気がいい", false, {}, "今日は、天気がいい"},
        FillerCase{"今日は、えーと。", false, {}, "今日は。"},
        FillerCase{"今日は、、えーと」", false, {}, "今日は」"},
        FillerCase{"今日は、えーと", false, {}, "今日は"},
        FillerCase{"（今日は、えーと）", false, {}, "（今日は）"},
        FillerCase{"(今日は、えーと)", false, {}, "(今日は)"},
        FillerCase{"今日はえーと、天気", false, {}, "今日は天気"},
        FillerCase{"今日は、えーと 、 天気", false, {}, "今日は、天気"},
        // Fillers between spaces.
        FillerCase{"天気 えーと 明日", false, {}, "天気 明日"},
        FillerCase{"天気 えーと。", false, {}, "天気。"}, FillerCase{"天気 えーと」", false, {}, "天気」"},
        FillerCase{"天気 えーと、明日", false, {}, "天気明日"},
        FillerCase{"天気、 えーと 明日", false, {}, "天気、明日"},
        FillerCase{"天気 えーとABC", false, {}, "天気 ABC"},
        // Several in a row behind the same spaces.
        FillerCase{"天気  えーと えーと 、明日", false, {}, "天気  、明日"},
        FillerCase{"天気 えーと、 えーと、明日", false, {}, "天気明日"},
        // Sentence starts.
        FillerCase{"えーと。今日は", false, {}, "今日は"},
        FillerCase{"えーと。。今日は", false, {}, "。。今日は"},
        FillerCase{"うーん、そうですね", false, {}, "そうですね"},
        FillerCase{"えーと、あのー、その件", false, {}, "その件"},
        FillerCase{"はい。えっとですね、明日です", false, {}, "はい。明日です"},
        FillerCase{"はい。 あー、明日です", false, {}, "はい。 明日です"},
        FillerCase{"はい。\u3000えーと、明日", false, {}, "はい。\u3000明日"},
        FillerCase{"本当？えーと、はい", false, {}, "本当？はい"},
        FillerCase{"一行目\nまあ、二行目", false, {}, "一行目\n二行目"},
        FillerCase{"あのえーと明日", false, {}, "明日"},
        // Group 2 only at the start of a clause.
        FillerCase{"そうだ、まあいい", false, {}, "そうだ、まあいい"},
        FillerCase{"そうですね、うん、行きます", false, {}, "そうですね、行きます"},
        // The search resumes just before a deletion; the end of a word found there is no
        // clause start, while a filler the deletion left before "。" still goes.
        FillerCase{"ふうん、えーと。", false, {}, "ふうん。"},
        FillerCase{"今日は、まああーっと。", false, {}, "今日は。"},
        // Words that only look like fillers.
        FillerCase{"その本を読んだ", false, {}, "その本を読んだ"}, FillerCase{"あのね", false, {}, "あのね"},
        FillerCase{"ええとこ", false, {}, "ええとこ"},
        // Nothing meaningful would remain.
        FillerCase{"えっと", false, {}, "えっと"}, FillerCase{"えーと えーと", false, {}, "えーと えーと"},
        FillerCase{"  えーと、。 ", false, {}, "えーと、。"}, FillerCase{" \t\u3000\n", false, {}, ""},
        FillerCase{"", false, {}, ""},
        // Quoted text and protected terms.
        FillerCase{"「えーと」と言った", false, {}, "「えーと」と言った"},
        FillerCase{"『あのー』と「えーと」、えーと、終わり", false, {}, "『あのー』と「えーと」、終わり"},
        FillerCase{"\"えーと\"と書く", false, {}, "\"えーと\"と書く"},
        FillerCase{"あのー、明日", false, {"あのー"}, "あのー、明日"},
        FillerCase{"あのー、明日、えーと、晴れ", false, {"あのー"}, "あのー、明日、晴れ"},
        // Deletions before protected text move it along.
        FillerCase{"えーと、今日は「えーと」と言った", false, {}, "今日は「えーと」と言った"},
        FillerCase{"えーと、あのー、明日", false, {"あのー"}, "あのー、明日"},
        FillerCase{"えーと、「あのー」、えーと、終わり", false, {}, "「あのー」、終わり"},
        // The tidy-up stops at protected text: the term starts with the comma.
        FillerCase{"今日はえーと、です", false, {"、です"}, "今日は、です"},
        // Text around a surrounding trim is kept as it was said.
        FillerCase{"  えーと、明日  ", false, {}, "明日"}));

INSTANTIATE_TEST_SUITE_P(
    English, FillerRemovalTable,
    ::testing::Values(
        FillerCase{"Um, so we should go", true, {}, "So we should go"},
        FillerCase{"I think um.", true, {}, "I think."}, FillerCase{"I think, um.", true, {}, "I think."},
        FillerCase{"I think um\nNext", true, {}, "I think\nNext"}, FillerCase{"Um? Yes", true, {}, "Yes"},
        // The search resumes just before a deletion, inside "yeah" and "drum": not fillers.
        FillerCase{"Yeah, um.", true, {}, "Yeah."},
        FillerCase{"I play the drum, um.", true, {}, "I play the drum."},
        FillerCase{"Well, um, I think", true, {}, "Well, I think"},
        FillerCase{"I um think", true, {}, "I think"},
        FillerCase{"Well   um um um, fine", true, {}, "Well   fine"},
        FillerCase{"Uh. Let us go", true, {}, "Let us go"},
        FillerCase{"Uh!! Let us go", true, {}, "!! Let us go"},
        FillerCase{"Uhm, okay, er, fine", true, {}, "Okay, fine"},
        FillerCase{"Fine. Hmm, maybe later", true, {}, "Fine. Maybe later"},
        FillerCase{"Ummm, erm, uhhh yes", true, {}, "Yes"},
        FillerCase{"I met Ah yesterday", true, {}, "I met Ah yesterday"},
        FillerCase{"This is an umbrella", true, {}, "This is an umbrella"},
        FillerCase{"Hmm", true, {}, "Hmm"}, FillerCase{"Um, hello", true, {"Um"}, "Um, hello"},
        // A protected word keeps its case after a removed filler.
        FillerCase{"Um, so we go", true, {"so"}, "so we go"},
        FillerCase{"He said 'um, wait' and left", true, {}, "He said 'um, wait' and left"},
        FillerCase{"don't um worry", true, {}, "don't worry"},
        // Japanese fillers are not touched in English and vice versa.
        FillerCase{"えーと、hello", true, {}, "えーと、hello"}, FillerCase{"um, えーと", false, {}, "um,"}));

TEST(FillerRemoval, AcceptsAnyCollectionOfTerms) {
    EXPECT_EQ(removeObviousFillers("えーと、ぬぽのテストです。", false, {}), "ぬぽのテストです。");
    TextSet terms{"あのー"};
    EXPECT_EQ(removeObviousFillers("あのー、明日", false, terms), "あのー、明日");
}

TEST(FillerRemoval, AsciiTermsProtectOnlyWholeWords) {
    // "um" inside "umami" protects nothing at the separate filler.
    EXPECT_EQ(removeObviousFillers("umami um tastes", true, {"um"}), "umami um tastes");
    EXPECT_EQ(removeObviousFillers("umami um tastes", true, {"uma"}), "umami tastes");
}

TEST(FillerRemoval, StopsAfterBoundedNumberOfRemovals) {
    // Far more fillers than characters of content: every one goes, nothing hangs.
    std::string text;
    for (int i = 0; i < 500; ++i) {
        text += "えーと、";
    }
    text += "終わり";
    EXPECT_EQ(removeObviousFillers(text, false), "終わり");
}

TEST(FillerRemoval, HandlesLongTranscripts) {
    std::string text;
    for (int i = 0; i < 5000; ++i) {
        text += "今日は、えーと、天気がいいですね。";
    }
    std::string expected;
    for (int i = 0; i < 5000; ++i) {
        expected += "今日は、天気がいいですね。";
    }
    EXPECT_EQ(removeObviousFillers(text, false), expected);
}

TEST(FillerRemoval, KeepsCombiningSequencesIntact) {
    // The filler's end falls inside a character (と + combining mark): not a filler.
    EXPECT_EQ(removeObviousFillers("えーと\u3099、明日", false), "えーと\u3099、明日");
    // A comma carrying a combining mark is not a comma to tidy away.
    EXPECT_EQ(removeObviousFillers("明日えーと、\u0301です", false), "明日、\u0301です");
}

TEST(FillerRemoval, IsSafeFromSeveralThreads) {
    std::vector<std::thread> threads;
    std::vector<std::string> results(8);
    for (std::size_t i = 0; i < results.size(); ++i) {
        threads.emplace_back([&results, i] {
            for (int k = 0; k < 50; ++k) {
                results[i] = i % 2 == 0 ? removeObviousFillers("えーと、明日です", false)
                                        : removeObviousFillers("Um, tomorrow", true);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (std::size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i], i % 2 == 0 ? "明日です" : "Tomorrow");
    }
}

TEST(NormalizedCoreCharacters, DropsPunctuationSymbolsAndSpace) {
    EXPECT_THAT(normalizedCoreCharacters("Ab、 c!\u3000「ー」"), ::testing::ElementsAre("a", "b", "c", "ー"));
    EXPECT_THAT(normalizedCoreCharacters("。、！？ … ★ + $ ^"), ::testing::IsEmpty());
    EXPECT_THAT(normalizedCoreCharacters(""), ::testing::IsEmpty());
}

TEST(NormalizedCoreCharacters, KeepsWholeCharacters) {
    // Decomposed が is one character; an emoji with a skin tone is all symbols, while the
    // joiner in a family emoji is a format character and keeps it.
    EXPECT_THAT(normalizedCoreCharacters("か\u3099x"), ::testing::ElementsAre("か\u3099", "x"));
    EXPECT_THAT(normalizedCoreCharacters("\U0001F44D\U0001F3FD"), ::testing::IsEmpty());
    EXPECT_THAT(normalizedCoreCharacters("\U0001F468\u200D\U0001F469"), ::testing::SizeIs(1));
    EXPECT_THAT(normalizedCoreCharacters("ÉTÉ"), ::testing::ElementsAre("é", "t", "é"));
}

}  // namespace
}  // namespace nupo
