#include "core/dictionary/reading_normalization.h"

#include <algorithm>

#include "core/text/text.h"

namespace nupo {

namespace {

constexpr char32_t prolongedMark = U'ー';

// The vowel a "ー" after `c` stands for, or 0 when it stays a mark.
char32_t vowelAfter(char32_t c) {
    static constexpr std::u32string_view rows[] = {
        U"あかがさざただなはばぱまやらわぁゃ", U"いきぎしじちぢにひびぴみりゐぃ",
        U"うくぐすずつづぬふぶぷむゆるぅゅゔ", U"えけげせぜてでねへべぺめれゑぇ",
        U"おこごそぞとどのほぼぽもよろをぉょ"};
    static constexpr char32_t vowels[] = {U'あ', U'い', U'う', U'え', U'お'};
    for (std::size_t r = 0; r < std::size(rows); ++r)
        if (rows[r].find(c) != std::u32string_view::npos) return vowels[r];
    return 0;
}

char32_t relaxedVowel(char32_t c) {
    switch (c) {
        case U'ぁ': return U'あ';
        case U'ぃ': return U'い';
        case U'ぅ': return U'う';
        case U'ぇ': return U'え';
        case U'ぉ': return U'お';
        default: return c;
    }
}

// Pure-kana scalars never join one another into one character and no two of them compose, so
// in a text made only of them a scalar is a character and the text is its own NFC form.
bool allKanaScalars(std::u32string_view s) {
    return std::all_of(s.begin(), s.end(), [](char32_t c) { return text::isPureJapaneseKanaScalar(c); });
}

// The scalar a character consists of, after composition; 0 when it is more than one scalar.
char32_t singleScalar(std::string_view character) {
    std::u32string s = text::toScalars(character);
    if (s.size() != 1) s = text::toScalars(text::nfc(character));
    return s.size() == 1 ? s[0] : 0;
}

void expandScalars(std::u32string& s) {
    for (std::size_t i = 1; i < s.size(); ++i) {
        if (s[i] != prolongedMark) continue;
        if (const char32_t v = vowelAfter(s[i - 1])) s[i] = v;
    }
}

// Per-character form for texts that may hold combining sequences.
std::string mapCharacters(std::string_view textValue, bool expand, bool relax) {
    std::string out;
    out.reserve(textValue.size());
    char32_t previous = 0;
    bool first = true;
    for (std::string_view ch : text::characters(textValue)) {
        const char32_t c = singleScalar(ch);
        char32_t written = c;
        if (expand && c == prolongedMark && !first) {
            if (const char32_t v = vowelAfter(previous)) written = v;
        }
        if (relax) written = relaxedVowel(written);
        if (written != c)
            out += text::fromScalar(written);
        else
            out += ch;
        previous = written;
        first = false;
    }
    return out;
}

// The fast form for texts made only of kana, which are all three-byte sequences: returns false
// (leaving the outputs unspecified) when it meets anything else.
bool kanaReadings(std::string_view hiragana, std::string& exact, std::string* relaxed) {
    exact.clear();
    exact.reserve(hiragana.size());
    if (relaxed) {
        relaxed->clear();
        relaxed->reserve(hiragana.size());
    }
    if (hiragana.empty()) return false;
    char32_t previous = 0;
    for (std::size_t i = 0; i < hiragana.size(); i += 3) {
        if (i + 3 > hiragana.size() || static_cast<unsigned char>(hiragana[i]) != 0xE3) return false;
        const auto b1 = static_cast<unsigned char>(hiragana[i + 1]);
        const auto b2 = static_cast<unsigned char>(hiragana[i + 2]);
        if ((b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80) return false;
        char32_t c = 0x3000 | (static_cast<char32_t>(b1 & 0x3F) << 6) | (b2 & 0x3F);
        if (!text::isPureJapaneseKanaScalar(c)) return false;
        if (c == prolongedMark && i > 0)
            if (const char32_t v = vowelAfter(previous)) c = v;
        previous = c;
        // Every kana scalar is three bytes: E3 followed by two continuation bytes.
        auto put = [](std::string& out, char32_t k) {
            out.push_back(static_cast<char>(0xE3));
            out.push_back(static_cast<char>(0x80 | ((k >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (k & 0x3F)));
        };
        put(exact, c);
        if (relaxed) put(*relaxed, relaxedVowel(c));
    }
    return true;
}

}  // namespace

JapaneseReading::Readings JapaneseReading::readingsOf(std::string_view textValue) {
    Readings r;
    const std::string hiragana = text::katakanaToHiragana(textValue);
    if (kanaReadings(hiragana, r.exact, &r.relaxed)) {
        r.isPureKana = true;
        return r;
    }
    r.exact = mapCharacters(hiragana, true, false);
    r.relaxed = mapCharacters(hiragana, true, true);
    return r;
}

std::string JapaneseReading::expandProlongedSoundMarks(std::string_view textValue) {
    std::u32string s = text::toScalars(textValue);
    if (allKanaScalars(s)) {
        expandScalars(s);
        return text::fromScalars(s);
    }
    return mapCharacters(textValue, true, false);
}

std::string JapaneseReading::normalizeJapaneseReading(std::string_view textValue, bool relaxSmallVowels) {
    const std::string hiragana = text::katakanaToHiragana(textValue);
    std::string exact;
    std::string relaxed;
    if (kanaReadings(hiragana, exact, relaxSmallVowels ? &relaxed : nullptr))
        return relaxSmallVowels ? relaxed : exact;
    return mapCharacters(hiragana, true, relaxSmallVowels);
}

bool JapaneseReading::isCJKUnifiedIdeograph(std::string_view character) {
    for (char32_t c : text::toScalars(character)) {
        if ((c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
            (c >= 0x20000 && c <= 0x2FA1F) || (c >= 0x30000 && c <= 0x323AF))
            return true;
    }
    return false;
}

bool JapaneseReading::isInlineSeparatorRun(std::string_view gap) {
    // No separator combines with a following scalar into a longer character unless that scalar
    // is itself outside the set, so checking scalars is checking characters.
    for (char32_t c : text::toScalars(gap))
        if (c != U' ' && c != U'\u3000' && c != U'・') return false;
    return true;
}

}  // namespace nupo
