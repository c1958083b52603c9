#pragma once
// The one place that knows Unicode rules. Every text at a public boundary is UTF-8; offsets
// are UTF-8 byte offsets unless a name says UTF-16. "Character" means an extended grapheme
// cluster. Functions taking std::string_view expect valid UTF-8 (check outside input with
// requireValidUtf8 first); ill-formed sequences they meet anyway count as U+FFFD.

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/unistr.h>

namespace nupo::text {

// ---- UTF-8 validity ------------------------------------------------------------------------

// Thrown where bytes from outside (files, engines, stores) are not UTF-8.
class InvalidUtf8Error : public std::runtime_error {
public:
    InvalidUtf8Error(std::string_view what, std::size_t byteOffset);
    // Byte offset of the first ill-formed sequence.
    std::size_t byteOffset() const noexcept { return byteOffset_; }

private:
    std::size_t byteOffset_;
};

bool isValidUtf8(std::string_view bytes) noexcept;
// Offset of the first ill-formed sequence, or nullopt when the bytes are valid UTF-8.
std::optional<std::size_t> firstInvalidUtf8Offset(std::string_view bytes) noexcept;
// Throws InvalidUtf8Error naming `what` (e.g. "dictionary.txt") and the offset.
void requireValidUtf8(std::string_view bytes, std::string_view what);

// ---- Scalars and UTF-16 --------------------------------------------------------------------

std::u32string toScalars(std::string_view text);
std::string fromScalars(std::u32string_view scalars);
std::string fromScalar(char32_t scalar);
std::u16string toUtf16(std::string_view text);
std::string fromUtf16(std::u16string_view text);
icu::UnicodeString toUnicodeString(std::string_view text);
std::string fromUnicodeString(const icu::UnicodeString& text);

// Maps between UTF-8 byte offsets and UTF-16 code-unit offsets of one text. Offsets inside a
// sequence map to the start of that sequence's scalar.
class Utf16OffsetMap {
public:
    explicit Utf16OffsetMap(std::string_view text);
    std::size_t utf16Length() const noexcept { return byteOfUnit_.size() - 1; }
    std::size_t byteLength() const noexcept { return unitOfByte_.size() - 1; }
    std::size_t utf16Offset(std::size_t byteOffset) const;  // clamps to the end
    std::size_t byteOffset(std::size_t utf16Offset) const;  // clamps to the end

private:
    std::vector<std::size_t> unitOfByte_;  // size bytes + 1
    std::vector<std::size_t> byteOfUnit_;  // size units + 1
};

// ---- Trimming --------------------------------------------------------------------------------

enum class CharSet {
    // General category Z (Zs, Zl, Zp), U+0009–U+000D and U+0085: the ideographic space included.
    whitespaceAndNewlines,
    // General category Zs and U+0009 (no line breaks).
    whitespace,
    // U+000A–U+000D, U+0085, U+2028, U+2029.
    newlines,
    // U+0020 and U+0009 only.
    spacesAndTabs,
};

bool isMember(char32_t scalar, CharSet set) noexcept;
std::string_view trimView(std::string_view text, CharSet set = CharSet::whitespaceAndNewlines);
std::string trim(std::string_view text, CharSet set = CharSet::whitespaceAndNewlines);
std::string_view trimStartView(std::string_view text, CharSet set = CharSet::whitespaceAndNewlines);
std::string_view trimEndView(std::string_view text, CharSet set = CharSet::whitespaceAndNewlines);
// UTF-16 forms for code that works on ICU strings (filler removal).
icu::UnicodeString trim(const icu::UnicodeString& text, CharSet set = CharSet::whitespaceAndNewlines);

// ---- Characters (extended grapheme clusters) ------------------------------------------------

// Byte offsets of every character boundary, 0 and text.size() included.
std::vector<std::size_t> characterBoundaries(std::string_view text);
// UTF-16 offsets of every character boundary, 0 and length() included.
std::vector<int32_t> characterBoundaries(const icu::UnicodeString& text);
// Whether a character boundary lies at `byteOffset` (0 and text.size() are boundaries). Looks
// only at the neighbourhood in the common case, so it is cheap for prefix and suffix tests.
bool isCharacterBoundary(std::string_view text, std::size_t byteOffset);
std::size_t characterCount(std::string_view text);
std::size_t characterCount(const icu::UnicodeString& text);
// The first n characters (the whole text when it has fewer).
std::string characterPrefix(std::string_view text, std::size_t n);
// Each character as a view into `text`.
std::vector<std::string_view> characters(std::string_view text);

// ---- Canonical equivalence -------------------------------------------------------------------

std::string nfc(std::string_view text);
bool isNfc(std::string_view text);
// Two texts are equal when their NFC forms are equal.
bool canonicallyEqual(std::string_view a, std::string_view b);

// Hash and equality functors so unordered containers of texts use canonical equality.
struct CanonicalHash {
    std::size_t operator()(std::string_view text) const;
};
struct CanonicalEqual {
    bool operator()(std::string_view a, std::string_view b) const { return canonicallyEqual(a, b); }
};

struct ByteRange {
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t length() const noexcept { return end - start; }
    bool operator==(const ByteRange&) const = default;
};

// A text in NFC with a map back to the original. Build once, search many needles:
// matches are found in the NFC form and reported in the original's byte offsets. A match must
// begin and end on normalization-segment boundaries, so a needle never matches half of a
// composed character (か does not match inside が written as か + U+3099).
class NormalizedText {
public:
    explicit NormalizedText(std::string_view original);

    const std::string& original() const noexcept { return original_; }
    const std::string& normalized() const noexcept { return nfc_; }
    // Character boundaries of the original (byte offsets, 0 and the end included).
    const std::vector<std::size_t>& characterBoundaries() const noexcept { return characterBounds_; }

    // Original range of a normalized range, or nullopt when either end is not a boundary.
    std::optional<ByteRange> toOriginal(std::size_t nfcStart, std::size_t nfcEnd) const;
    // Normalized offset of an original offset that is a segment boundary, else nullopt.
    std::optional<std::size_t> toNormalized(std::size_t originalOffset) const;

    // First occurrence at or after the original offset `from`. `needleNfc` must be in NFC.
    std::optional<ByteRange> findNormalized(std::string_view needleNfc, std::size_t from = 0) const;
    std::optional<ByteRange> find(std::string_view needle, std::size_t from = 0) const;
    // Every occurrence, each search resuming at the end of the previous one (no overlaps).
    std::vector<ByteRange> findAll(std::string_view needle) const;

private:
    std::string original_;
    std::string nfc_;
    std::vector<std::size_t> characterBounds_;
    // For every NFC byte offset that starts a segment (and nfc_.size()): the original offset.
    // Other offsets hold npos.
    std::vector<std::size_t> origOfNfc_;
    std::vector<std::size_t> nfcOfOrig_;
};

// Convenience forms of NormalizedText for a single search.
std::optional<ByteRange> findCanonical(std::string_view haystack, std::string_view needle,
                                       std::size_t from = 0);
std::vector<ByteRange> findAllCanonical(std::string_view haystack, std::string_view needle);
bool containsCanonical(std::string_view haystack, std::string_view needle);

// ---- Case ------------------------------------------------------------------------------------

// Full Unicode lowercasing (root locale).
std::string lowercased(std::string_view text);
// Case folding, as used for caseless comparison.
std::string caseFolded(std::string_view text);
// Whether `haystack` contains `needle` ignoring case, canonically equivalent forms matching.
bool containsIgnoringCase(std::string_view haystack, std::string_view needle);

// ---- Script classes --------------------------------------------------------------------------

bool isPureJapaneseKanaScalar(char32_t scalar) noexcept;
bool isJapaneseScriptScalar(char32_t scalar) noexcept;
bool isAsciiAlphanumeric(char32_t scalar) noexcept;
// Non-empty and every scalar is kana (U+3041–3096, U+309D–309F, U+30A1–30FA, U+30FC–30FF).
bool isPureJapaneseKana(std::string_view text);
bool isPureJapaneseKana(const icu::UnicodeString& text);
// At least one scalar of Japanese script.
bool containsJapaneseScript(std::string_view text);
bool containsJapaneseScript(const icu::UnicodeString& text);
// Non-empty and every character is one ASCII letter or digit.
bool isASCIIAlphanumericOnly(std::string_view text);
bool isASCIIAlphanumericOnly(const icu::UnicodeString& text);
// One character (grapheme cluster) that is a single ASCII letter or digit.
bool isAsciiWordCharacter(std::string_view character);
bool isAsciiWordCharacter(char16_t unit) noexcept;

// ---- Kana ------------------------------------------------------------------------------------

// U+3041–U+3096 ↔ U+30A1–U+30F6 by code point; everything else (ー included) unchanged.
std::string hiraganaToKatakana(std::string_view text);
std::string katakanaToHiragana(std::string_view text);
icu::UnicodeString hiraganaToKatakana(const icu::UnicodeString& text);
icu::UnicodeString katakanaToHiragana(const icu::UnicodeString& text);

}  // namespace nupo::text
