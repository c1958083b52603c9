#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/dictionary/dictionary_store.h"
#include "core/text/text.h"

namespace nupo {
namespace {

DictionaryEntry plain(std::string term) { return DictionaryEntry{std::move(term), std::nullopt}; }
DictionaryEntry aliased(std::string alias, std::string term) {
    return DictionaryEntry{std::move(term), std::move(alias)};
}

struct ParseCase {
    const char* name;
    std::string text;
    std::vector<DictionaryEntry> expected;
};

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, YieldsEntries) { EXPECT_EQ(DictionaryStore::parse(GetParam().text), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    DictionaryStoreParse, ParseTable,
    ::testing::Values(
        ParseCase{"TrimsSpaces", "  Foo  ", {plain("Foo")}},
        ParseCase{"TrimsTabsAndIdeographicSpace", "\t\u3000全角\u3000\t", {plain("全角")}},
        ParseCase{"KeepsInnerSpacing", "a  b", {plain("a  b")}}, ParseCase{"Comment", "# Foo", {}},
        ParseCase{"IndentedComment", "   #Foo", {}},
        ParseCase{
            "HashInsideIsText", "C# => シーシャープ\na # b", {aliased("C#", "シーシャープ"), plain("a # b")}},
        ParseCase{"KeycapIsNotAComment", "#\uFE0F\u20E3", {plain("#\uFE0F\u20E3")}},
        ParseCase{"AliasWithoutSpaces", "a=>b", {aliased("a", "b")}},
        ParseCase{"EmptyAliasIsPlain", " => b", {plain("b")}}, ParseCase{"EmptyTermIgnored", "a => ", {}},
        ParseCase{"ArrowOnlyIgnored", "=>", {}},
        ParseCase{"SecondArrowStaysInTerm", "a => b => c", {aliased("a", "b => c")}},
        ParseCase{"SecondArrowStaysInPlainTerm", " => b => c", {plain("b => c")}},
        ParseCase{"HashAfterLeadingArrowIsATerm", "=> #b", {plain("#b")}},
        ParseCase{"BlankLinesIgnored", "\n\n  \nFoo\n\n", {plain("Foo")}},
        ParseCase{"CrLfLikeLf", "Foo\r\nx => Bar\r\n", {plain("Foo"), aliased("x", "Bar")}},
        ParseCase{"LoneCr", "Foo\rBar", {plain("Foo"), plain("Bar")}},
        ParseCase{"UnicodeLineBreaks",
                  "A\u0085B\u2028C\u2029D\vE\fF",
                  {plain("A"), plain("B"), plain("C"), plain("D"), plain("E"), plain("F")}},
        ParseCase{"PlainDuplicateDropped", "Foo\nFoo", {plain("Foo")}},
        ParseCase{"DuplicateAfterTrimDropped", "Foo\n  Foo\t", {plain("Foo")}},
        ParseCase{"SameTermTwoAliasesKept", "x => Foo\ny => Foo", {aliased("x", "Foo"), aliased("y", "Foo")}},
        ParseCase{"AliasDuplicateFirstWins", "x => Foo\nx => Bar", {aliased("x", "Foo")}},
        ParseCase{"KindsDeduplicatedApart", "Foo\nx => Foo\n => Foo", {plain("Foo"), aliased("x", "Foo")}},
        ParseCase{"CaseSensitive", "foo\nFoo", {plain("foo"), plain("Foo")}},
        // が precomposed and as か + combining mark are one text; the first spelling is kept.
        ParseCase{"CanonicalDuplicateDropped", "\u304C\n\u304B\u3099", {plain("\u304C")}},
        ParseCase{"CanonicalAliasDuplicateDropped",
                  "\u304B\u3099 => A\n\u304C => B",
                  {aliased("\u304B\u3099", "A")}},
        // Nothing is normalised: full-width and decomposed spellings come back as written.
        ParseCase{"KeepsBytes",
                  "Ｆｏｏ\n\u304B\u3099 => \u30AB\u3099",
                  {plain("Ｆｏｏ"), aliased("\u304B\u3099", "\u30AB\u3099")}},
        // ">" + U+0338 is "≯": there is no arrow in this line.
        // A byte order mark at the very start belongs to no line; anywhere else it is text.
        ParseCase{"ByteOrderMarkBeforeComment", "\uFEFF# comment\nFoo", {plain("Foo")}},
        ParseCase{"ByteOrderMarkOnlyAtStart", "\uFEFFFoo\n\uFEFFBar", {plain("Foo"), plain("\uFEFFBar")}},
        ParseCase{"ArrowMustBeWholeCharacters", "a =>\u0338 b", {plain("a =>\u0338 b")}}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST(DictionaryStoreParse, StopsAtMaxTerms) {
    std::string text;
    for (int i = 1; i <= 1005; ++i) {
        text += "term" + std::to_string(i) + "\n";
    }
    auto entries = DictionaryStore::parse(text);
    ASSERT_EQ(entries.size(), DictionaryStore::maxTerms);
    EXPECT_EQ(entries.front(), plain("term1"));
    EXPECT_EQ(entries.back(), plain("term1000"));
}

TEST(DictionaryStoreParse, LimitCountsAcceptedEntriesNotLines) {
    std::string text;
    for (int i = 1; i <= 1001; ++i) {
        text += "# comment\nterm" + std::to_string(i) + "\nterm1\n\n";
    }
    auto entries = DictionaryStore::parse(text);
    ASSERT_EQ(entries.size(), DictionaryStore::maxTerms);
    EXPECT_EQ(entries.back(), plain("term1000"));
}

// The line breaks are exactly the text layer's newline set; every other scalar stays inside
// the line (or is trimmed off its ends).
TEST(DictionaryStoreParse, SplitsAtExactlyTheNewlineSet) {
    for (char32_t scalar = 0; scalar <= 0xFFFF; ++scalar) {
        if (scalar >= 0xD800 && scalar <= 0xDFFF) {
            continue;
        }
        std::string line = "a" + text::fromScalar(scalar) + "b";
        auto entries = DictionaryStore::parse(line);
        std::size_t expected = text::isMember(scalar, text::CharSet::newlines) ? 2 : 1;
        ASSERT_EQ(entries.size(), expected) << "U+" << std::hex << static_cast<unsigned>(scalar);
    }
}

TEST(DictionaryStoreParse, InvalidUtf8DoesNotCrash) {
    // parse expects valid text; bytes that are not must still come out as some entries.
    auto entries = DictionaryStore::parse("\xff\xfe\n\xe2\x80\nfoo\xc2");
    EXPECT_LE(entries.size(), 3U);
}

TEST(DictionaryStoreTemplate, IsThirteenCommentLines) {
    const std::string& t = DictionaryStore::defaultTemplate;
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.back(), '\n');
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '\n') {
            lines.push_back(t.substr(start, i - start));
            start = i + 1;
        }
    }
    ASSERT_EQ(lines.size(), 13U);
    EXPECT_EQ(lines[0], "# nupo 2 自分の辞書ファイル（最大 1,000 語）");
    EXPECT_EQ(lines[1], "# " + std::string(60, '-'));
    EXPECT_EQ(
        lines[2],
        "# 1行につき1つの単語・固有名詞を書くと、オフライン音声認識や辞書置換・英語モードで優先されます。");
    EXPECT_EQ(lines[3], "# 「#」で始まる行と空行は無視されます。");
    EXPECT_EQ(lines[4], "#");
    EXPECT_EQ(lines[5], "# 【書き方の例】");
    EXPECT_EQ(lines[6], "# nupo 2");
    EXPECT_EQ(lines[9], "#");
    EXPECT_EQ(lines[10], "# よく起きる誤変換を直したい場合は「誤変換 => 正しい表記」と書けます:");
    EXPECT_EQ(lines[11], "# ぬぽ => nupo");

    // The example words: a four-kanji name, a seven-letter product and its katakana reading.
    ASSERT_EQ(lines[7].rfind("# ", 0), 0U);
    std::string name = lines[7].substr(2);
    EXPECT_EQ(text::characterCount(name), 4U);
    for (char32_t scalar : text::toScalars(name)) {
        EXPECT_TRUE(scalar >= 0x4E00 && scalar <= 0x9FFF) << name;
    }
    ASSERT_EQ(lines[8].rfind("# ", 0), 0U);
    std::string product = lines[8].substr(2);
    ASSERT_EQ(product.size(), 7U);
    for (char c : product) {
        EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) << product;
    }
    std::string suffix = " => " + product;
    ASSERT_GT(lines[12].size(), suffix.size() + 2);
    ASSERT_EQ(lines[12].rfind("# ", 0), 0U);
    ASSERT_EQ(lines[12].substr(lines[12].size() - suffix.size()), suffix);
    std::string reading = lines[12].substr(2, lines[12].size() - 2 - suffix.size());
    EXPECT_TRUE(text::isPureJapaneseKana(reading));
    EXPECT_EQ(text::hiraganaToKatakana(reading), reading);

    EXPECT_TRUE(DictionaryStore::parse(t).empty());
}

}  // namespace
}  // namespace nupo
