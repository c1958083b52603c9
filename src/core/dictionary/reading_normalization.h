#pragma once
// Kana readings compared by the reading matcher: hiragana, prolonged marks spelled out as vowels,
// and optionally small vowels made full-size.

#include <string>
#include <string_view>

namespace nupo {

struct JapaneseReading {
    // Each "ー" that follows a character becomes the vowel of that character (as already
    // rewritten), so かーー reads かああ. Marks after anything outside the vowel rows (ん, っ,
    // katakana, Latin) and at the start stay. Expects hiragana.
    static std::string expandProlongedSoundMarks(std::string_view text);

    // Katakana to hiragana (code-point table), then the prolonged marks expanded; with
    // relaxSmallVowels also ぁぃぅぇぉ made あいうえお.
    static std::string normalizeJapaneseReading(std::string_view text, bool relaxSmallVowels);

    // Both readings of a kana text at once. isPureKana tells that both are made only of kana
    // scalars, so each scalar is one character and the texts are already in NFC.
    struct Readings {
        std::string exact;
        std::string relaxed;
        bool isPureKana = false;
    };
    static Readings readingsOf(std::string_view text);

    // A character (grapheme cluster) with at least one scalar in a CJK unified ideograph block
    // (U+3400–4DBF, U+4E00–9FFF, U+F900–FAFF, U+20000–2FA1F, U+30000–323AF). 々〆〇 are not.
    static bool isCJKUnifiedIdeograph(std::string_view character);

    // A gap between two words that keeps them one span: only " ", U+3000 and "・" (or nothing).
    static bool isInlineSeparatorRun(std::string_view gap);
};

}  // namespace nupo
