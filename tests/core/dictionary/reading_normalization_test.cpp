// Readings: prolonged marks, relaxed small vowels, ideographs and inline separators.

#include <gtest/gtest.h>

#include "core/dictionary/reading_normalization.h"

namespace nupo {
namespace {

struct TextCase {
    std::string input;
    std::string expected;
};

class ProlongedSoundMarks : public ::testing::TestWithParam<TextCase> {};

TEST_P(ProlongedSoundMarks, Expand) {
    EXPECT_EQ(JapaneseReading::expandProlongedSoundMarks(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ProlongedSoundMarks,
    ::testing::Values(TextCase{"かー", "かあ"}, TextCase{"きー", "きい"}, TextCase{"ゆー", "ゆう"},
                      TextCase{"ぺー", "ぺえ"}, TextCase{"ぞー", "ぞお"}, TextCase{"ゃー", "ゃあ"},
                      TextCase{"ゅー", "ゅう"}, TextCase{"ょー", "ょお"}, TextCase{"ゔー", "ゔう"},
                      TextCase{"ぃー", "ぃい"}, TextCase{"ゐー", "ゐい"}, TextCase{"ゑー", "ゑえ"},
                      TextCase{"かーー", "かああ"}, TextCase{"こーひー", "こおひい"}, TextCase{"ー", "ー"},
                      TextCase{"ーか", "ーか"}, TextCase{"んー", "んー"}, TextCase{"っー", "っー"},
                      TextCase{"カー", "カー"}, TextCase{"aー", "aー"}, TextCase{"ゎー", "ゎー"},
                      TextCase{"", ""},
                      // が written as か + combining mark is still が.
                      TextCase{"\u304B\u3099ー", "\u304B\u3099あ"}, TextCase{"東ー", "東ー"}));

TEST(NormalizeJapaneseReading, ExactAndRelaxed) {
    struct Case {
        std::string input, exact, relaxed;
    };
    const Case cases[] = {
        {"コーヒー", "こおひい", "こおひい"},
        {"チェックイン", "ちぇっくいん", "ちえっくいん"},
        {"チエックイン", "ちえっくいん", "ちえっくいん"},
        {"ヴァー", "ゔぁあ", "ゔああ"},
        {"ぁぃぅぇぉ", "ぁぃぅぇぉ", "あいうえお"},
        {"ゃゅょっ", "ゃゅょっ", "ゃゅょっ"},
        {"ヵヶ", "ゕゖ", "ゕゖ"},  // same sound by code point, never full-size か/け
        {"ヷー", "ヷー", "ヷー"},  // outside the table: stays katakana and the mark stays
        {"abc", "abc", "abc"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JapaneseReading::normalizeJapaneseReading(c.input, false), c.exact) << c.input;
        EXPECT_EQ(JapaneseReading::normalizeJapaneseReading(c.input, true), c.relaxed) << c.input;
    }
}

TEST(JapaneseReadingClasses, CJKUnifiedIdeograph) {
    for (const char* yes : {"漢", "㐀", "\U00020B9F", "\uF900", "\U00030000", "東\u3099"})
        EXPECT_TRUE(JapaneseReading::isCJKUnifiedIdeograph(yes)) << yes;
    for (const char* no : {"々", "〆", "〇", "か", "カ", "a", "", "\u2F00"})
        EXPECT_FALSE(JapaneseReading::isCJKUnifiedIdeograph(no)) << no;
}

TEST(JapaneseReadingClasses, InlineSeparatorRun) {
    for (const char* yes : {"", " ", "\u3000", "・", " ・\u3000"})
        EXPECT_TRUE(JapaneseReading::isInlineSeparatorRun(yes)) << yes;
    for (const char* no : {"、", "\t", "\n", "･", " a", "-"})
        EXPECT_FALSE(JapaneseReading::isInlineSeparatorRun(no)) << no;
}

}  // namespace
}  // namespace nupo
