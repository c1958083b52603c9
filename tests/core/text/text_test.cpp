#include "core/text/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <unordered_set>

namespace nupo::text {
namespace {

// Decomposed が (か + combining voiced mark) and its precomposed form.
const std::string kDecomposedGa = "\xE3\x81\x8B\xE3\x82\x99";
const std::string kPrecomposedGa = "が";
const std::string kFamily = "👨‍👩‍👧";
const std::string kIdeographicSpace = "\xE3\x80\x80";

TEST(Utf8Validity, AcceptsWellFormedAndLocatesFirstIllFormedByte) {
    struct Case {
        std::string bytes;
        std::optional<std::size_t> firstInvalid;
    };
    const Case cases[] = {
        {"", std::nullopt},      {"ascii", std::nullopt}, {"日本語と🇯🇵", std::nullopt},
        {"ab\x80", 2},            // stray continuation byte
        {"\xC0\xAF", 0},          // overlong '/'
        {"x\xE3\x81", 1},         // truncated sequence at the end
        {"\xED\xA0\x80", 0},      // encoded surrogate
        {"\xF4\x90\x80\x80", 0},  // beyond U+10FFFF
        {"ok\xFF", 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(firstInvalidUtf8Offset(c.bytes), c.firstInvalid) << c.bytes;
        EXPECT_EQ(isValidUtf8(c.bytes), !c.firstInvalid.has_value());
    }
}

TEST(Utf8Validity, RequireNamesTheSourceAndOffset) {
    EXPECT_NO_THROW(requireValidUtf8("テスト", "dictionary.txt"));
    try {
        requireValidUtf8("ab\xFF", "dictionary.txt");
        FAIL() << "expected InvalidUtf8Error";
    } catch (const InvalidUtf8Error& e) {
        EXPECT_EQ(e.byteOffset(), 2u);
        EXPECT_NE(std::string(e.what()).find("dictionary.txt"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("3 バイト目"), std::string::npos) << e.what();
    }
}

TEST(Conversions, RoundTripThroughUtf16AndScalars) {
    const std::string samples[] = {"", "abc", "日本語", "𠮷野家", kFamily, kDecomposedGa};
    for (const auto& s : samples) {
        EXPECT_EQ(fromUtf16(toUtf16(s)), s);
        EXPECT_EQ(fromScalars(toScalars(s)), s);
        EXPECT_EQ(fromUnicodeString(toUnicodeString(s)), s);
    }
    EXPECT_EQ(toUtf16("𠮷").size(), 2u);
    EXPECT_EQ(toScalars("𠮷").size(), 1u);
}

TEST(Conversions, IllFormedInputBecomesReplacementCharacter) {
    EXPECT_EQ(toScalars("a\xFF"
                        "b"),
              (std::u32string{U'a', 0xFFFD, U'b'}));
    EXPECT_EQ(fromUtf16(std::u16string{u'a', 0xD800}), "a\xEF\xBF\xBD");
}

TEST(Utf16OffsetMap, MapsBothWays) {
    // a(1 byte, 1 unit) 日(3, 1) 𠮷(4, 2) b(1, 1)
    const std::string s = "a日𠮷b";
    Utf16OffsetMap map(s);
    EXPECT_EQ(map.utf16Length(), 5u);
    EXPECT_EQ(map.byteLength(), s.size());
    const std::pair<std::size_t, std::size_t> byteToUnit[] = {{0, 0}, {1, 1}, {4, 2}, {8, 4}, {9, 5}, {2, 1}};
    for (auto [byte, unit] : byteToUnit) EXPECT_EQ(map.utf16Offset(byte), unit) << byte;
    const std::pair<std::size_t, std::size_t> unitToByte[] = {{0, 0}, {1, 1}, {2, 4}, {3, 4},
                                                              {4, 8}, {5, 9}, {99, 9}};
    for (auto [unit, byte] : unitToByte) EXPECT_EQ(map.byteOffset(unit), byte) << unit;
}

TEST(Trim, EachSetRemovesExactlyItsMembers) {
    struct Case {
        std::string input;
        CharSet set;
        std::string expected;
    };
    const Case cases[] = {
        {"  x  ", CharSet::whitespaceAndNewlines, "x"},
        {kIdeographicSpace + "テスト" + kIdeographicSpace, CharSet::whitespaceAndNewlines, "テスト"},
        {"\t\n\v\f\r x \xC2\x85", CharSet::whitespaceAndNewlines, "x"},
        {"\xE2\x80\xA8x\xE2\x80\xA9", CharSet::whitespaceAndNewlines, "x"},  // Zl, Zp
        {"\xC2\xA0x\xE2\x80\x83", CharSet::whitespaceAndNewlines, "x"},      // NBSP, em space
        {"\xE2\x80\x8Bx", CharSet::whitespaceAndNewlines, "\xE2\x80\x8Bx"},  // ZWSP is Cf, kept
        {"\n x \n", CharSet::whitespace, "\n x \n"},
        {" \tx" + kIdeographicSpace, CharSet::whitespace, "x"},
        {"\r\n x \xE2\x80\xA8", CharSet::newlines, " x "},
        {"\t x" + kIdeographicSpace, CharSet::spacesAndTabs, "x" + kIdeographicSpace},
        {"\n x", CharSet::spacesAndTabs, "\n x"},
        {"   ", CharSet::whitespaceAndNewlines, ""},
        {"", CharSet::whitespaceAndNewlines, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trim(c.input, c.set), c.expected) << "input: " << c.input;
        EXPECT_EQ(fromUnicodeString(trim(toUnicodeString(c.input), c.set)), c.expected)
            << "input: " << c.input;
    }
}

TEST(Characters, CountsExtendedGraphemeClusters) {
    struct Case {
        std::string text;
        std::size_t count;
    };
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {"\r\n", 1},
        {kFamily, 1},
        {kDecomposedGa, 1},
        {"🇯🇵", 1},
        {"🇯🇵🇺🇸", 2},
        {"👍🏽", 1},
        {"e\xCC\x81x", 2},
        {"日本語", 3},
        {"𠮷", 1},
        {"日\r\n本", 3},
        {"한국어", 3},
        {"\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8", 1},  // conjoining jamo ᄀ ᅡ ᆨ
        {"ก\xE0\xB8\xB3", 1},                         // Thai sara am is a spacing mark
    };
    for (const auto& c : cases) {
        EXPECT_EQ(characterCount(c.text), c.count) << c.text;
        EXPECT_EQ(characterCount(toUnicodeString(c.text)), c.count) << c.text;
        EXPECT_EQ(characters(c.text).size(), c.count) << c.text;
    }
}

TEST(Characters, PrefixNeverSplitsACharacter) {
    const std::string s = kFamily + kDecomposedGa + "x";
    EXPECT_EQ(characterPrefix(s, 0), "");
    EXPECT_EQ(characterPrefix(s, 1), kFamily);
    EXPECT_EQ(characterPrefix(s, 2), kFamily + kDecomposedGa);
    EXPECT_EQ(characterPrefix(s, 3), s);
    EXPECT_EQ(characterPrefix(s, 10), s);
    const auto parts = characters(s);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[1], kDecomposedGa);
}

TEST(Characters, BoundaryTestAgreesWithFullSegmentation) {
    const std::string samples[] = {
        "abc",
        "a\r\nb",
        "日本語",
        kFamily + "x",
        "x" + kDecomposedGa + "y",
        "🇯🇵🇺🇸",
        "👍🏽!",
        "#\xEF\xB8\x8F\xE2\x83\xA3",
        "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8 한국",
        "\"\xCC\x81x",
        "ก\xE0\xB8\xB3",
    };
    for (const auto& s : samples) {
        const auto bounds = characterBoundaries(s);
        for (std::size_t offset = 0; offset <= s.size() + 1; ++offset) {
            const bool expected = std::find(bounds.begin(), bounds.end(), offset) != bounds.end();
            EXPECT_EQ(isCharacterBoundary(s, offset), expected) << s << " at " << offset;
        }
    }
    const NormalizedText normalized(kFamily + "x");
    EXPECT_EQ(normalized.characterBoundaries(), characterBoundaries(kFamily + "x"));
}

TEST(Characters, Utf16BoundariesAreCodeUnitOffsets) {
    EXPECT_EQ(characterBoundaries(toUnicodeString("a𠮷b")), (std::vector<int32_t>{0, 1, 3, 4}));
    EXPECT_EQ(characterBoundaries(std::string_view("a𠮷b")), (std::vector<std::size_t>{0, 1, 5, 6}));
}

TEST(CanonicalEquivalence, ComposedAndDecomposedFormsAreEqual) {
    EXPECT_TRUE(canonicallyEqual(kDecomposedGa, kPrecomposedGa));
    EXPECT_EQ(nfc(kDecomposedGa), kPrecomposedGa);
    EXPECT_TRUE(isNfc(kPrecomposedGa));
    EXPECT_FALSE(isNfc(kDecomposedGa));
    EXPECT_FALSE(canonicallyEqual("か", "カ"));
    EXPECT_FALSE(canonicallyEqual("ｶﾞ", "ガ"));  // compatibility forms stay distinct
    EXPECT_FALSE(canonicallyEqual("a", "A"));

    std::unordered_set<std::string, CanonicalHash, CanonicalEqual> set;
    set.insert(kDecomposedGa);
    EXPECT_TRUE(set.contains(kPrecomposedGa));
    EXPECT_FALSE(set.insert(kPrecomposedGa).second);
}

TEST(CanonicalSearch, FindsEquivalentFormsWithOriginalOffsets) {
    struct Case {
        std::string haystack;
        std::string needle;
        std::vector<ByteRange> expected;
    };
    const std::string dec = kDecomposedGa;  // 6 bytes
    const Case cases[] = {
        // Decomposed text, precomposed needle: offsets are the original's.
        {"x" + dec + "y" + dec, kPrecomposedGa, {{1, 7}, {8, 14}}},
        // Precomposed text, decomposed needle.
        {"ながい", dec, {{3, 6}}},
        // Never half of a composed character.
        {dec + "い", "か", {}},
        {"がい", "か", {}},
        // Not inside a grapheme cluster either.
        {kFamily, "👩", {}},
        {"aaaa", "aa", {{0, 2}, {2, 4}}},  // resumes after each occurrence
        {"abc", "", {}},
        {"", "a", {}},
        {"なみなみ", "なみ", {{0, 6}, {6, 12}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(findAllCanonical(c.haystack, c.needle), c.expected)
            << "haystack: " << c.haystack << " needle: " << c.needle;
    }
}

TEST(CanonicalSearch, ResumesFromAnOriginalOffset) {
    const std::string text = kDecomposedGa + "x" + kDecomposedGa;
    NormalizedText normalized(text);
    EXPECT_EQ(normalized.find(kPrecomposedGa, 0), (ByteRange{0, 6}));
    EXPECT_EQ(normalized.find(kPrecomposedGa, 1), (ByteRange{7, 13}));  // 1 is inside the first one
    EXPECT_EQ(normalized.find(kPrecomposedGa, 13), std::nullopt);
    EXPECT_EQ(normalized.toOriginal(0, normalized.normalized().size()), (ByteRange{0, text.size()}));
    EXPECT_EQ(normalized.toNormalized(3), std::nullopt);  // the combining mark
}

TEST(Case, LowercasingAndCaselessContainment) {
    EXPECT_EQ(lowercased("AbC"), "abc");
    EXPECT_EQ(lowercased("ÀÉ ΣΑ"), "àé σα");
    EXPECT_EQ(lowercased("日本 NUPO"), "日本 nupo");
    EXPECT_TRUE(containsIgnoringCase("Use NUPO 2 today", "nupo 2"));
    EXPECT_TRUE(containsIgnoringCase("STRASSE", "straße"));
    EXPECT_TRUE(containsIgnoringCase("CAFE\xCC\x81", "café"));
    EXPECT_FALSE(containsIgnoringCase("カタカナ", "かたかな"));
    EXPECT_FALSE(containsIgnoringCase("abc", ""));
}

TEST(ScriptClasses, FollowTheirCodePointRanges) {
    struct Case {
        std::string text;
        bool pureKana;
        bool japanese;
        bool asciiAlnum;
    };
    const Case cases[] = {
        {"", false, false, false},
        {"ひらがな", true, true, false},
        {"カタカナー", true, true, false},
        {"ゝゞゟヽヾヿ", true, true, false},
        {"ぁゖァヺ", true, true, false},
        {"ナ・ナ", false, true, false},          // U+30FB middle dot is not kana
        {"か\xE3\x82\x99", false, true, false},  // combining voiced mark U+3099
        {"ｶﾀｶﾅ", false, true, false},            // half-width katakana: Japanese, not pure kana
        {"漢字", false, true, false},
        {"々", false, true, false},
        {"𠮷", false, true, false},
        {"abc123", false, false, true},
        {"abc 123", false, false, false},
        {"ａｂｃ", false, false, false},  // full-width Latin
        {"nupo2です", false, true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isPureJapaneseKana(c.text), c.pureKana) << c.text;
        EXPECT_EQ(isPureJapaneseKana(toUnicodeString(c.text)), c.pureKana) << c.text;
        EXPECT_EQ(containsJapaneseScript(c.text), c.japanese) << c.text;
        EXPECT_EQ(containsJapaneseScript(toUnicodeString(c.text)), c.japanese) << c.text;
        EXPECT_EQ(isASCIIAlphanumericOnly(c.text), c.asciiAlnum) << c.text;
        EXPECT_EQ(isASCIIAlphanumericOnly(toUnicodeString(c.text)), c.asciiAlnum) << c.text;
    }
    EXPECT_TRUE(isAsciiWordCharacter("a"));
    EXPECT_TRUE(isAsciiWordCharacter("7"));
    EXPECT_FALSE(isAsciiWordCharacter("_"));
    EXPECT_FALSE(isAsciiWordCharacter("e\xCC\x81"));  // a letter with a combining mark is not ASCII
    EXPECT_FALSE(isAsciiWordCharacter("ａ"));
}

TEST(Kana, ConvertsBySoundAndLeavesEverythingElse) {
    struct Case {
        std::string hiragana;
        std::string katakana;
    };
    const Case roundTrips[] = {
        {"とうきょうえき", "トウキョウエキ"},
        {"ゔぁゕゖ", "ヴァヵヶ"},
        {"こーひー", "コーヒー"},  // the prolonged mark stays
        {"nupo 2、東京", "nupo 2、東京"},
    };
    for (const auto& c : roundTrips) {
        EXPECT_EQ(hiraganaToKatakana(c.hiragana), c.katakana);
        EXPECT_EQ(katakanaToHiragana(c.katakana), c.hiragana);
        EXPECT_EQ(fromUnicodeString(hiraganaToKatakana(toUnicodeString(c.hiragana))), c.katakana);
        EXPECT_EQ(fromUnicodeString(katakanaToHiragana(toUnicodeString(c.katakana))), c.hiragana);
    }
    // Outside the paired ranges nothing changes.
    EXPECT_EQ(hiraganaToKatakana("ゝゟ"), "ゝゟ");
    EXPECT_EQ(katakanaToHiragana("ヷヺヽヿｶ"), "ヷヺヽヿｶ");
    EXPECT_EQ(katakanaToHiragana("コーヒー"), "こーひー");
}

}  // namespace
}  // namespace nupo::text
