#include "core/text/text.h"

#include <algorithm>
#include <functional>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

namespace nupo::text {

namespace {

constexpr std::size_t npos = static_cast<std::size_t>(-1);
constexpr char32_t replacementCharacter = 0xFFFD;

// Decodes one scalar at i and advances i. Ill-formed input yields U+FFFD and advances by the
// longest well-formed prefix (at least one byte), as the Unicode recommendation says.
char32_t decodeAt(std::string_view s, std::size_t& i, bool* ok = nullptr) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    auto fail = [&](std::size_t consumed) {
        i += consumed;
        if (ok) *ok = false;
        return replacementCharacter;
    };
    if (ok) *ok = true;
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int length = 0;
    char32_t cp = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return fail(1);
    }
    for (int k = 1; k < length; ++k) {
        if (i + k >= s.size()) return fail(k);
        const auto b = static_cast<unsigned char>(s[i + k]);
        if (b < lo || b > hi) return fail(k);
        lo = 0x80;
        hi = 0xBF;
        cp = (cp << 6) | (b & 0x3F);
    }
    i += length;
    return cp;
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Start of the scalar that ends at `end` (exclusive).
std::size_t previousScalarStart(std::string_view s, std::size_t end) {
    std::size_t i = end - 1;
    int steps = 0;
    while (i > 0 && isContinuation(s[i]) && steps < 3) {
        --i;
        ++steps;
    }
    // Fall back to a single byte when what we found does not decode to exactly this span.
    std::size_t j = i;
    decodeAt(s, j);
    return j == end ? i : end - 1;
}

const icu::Normalizer2& nfcNormalizer() {
    static const icu::Normalizer2* instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
        if (U_FAILURE(status) || !n) throw std::runtime_error("ICU NFC normalizer is unavailable");
        return n;
    }();
    return *instance;
}

// Character break iterators are costly to create and not thread-safe: one per thread.
icu::BreakIterator& characterIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !it) throw std::runtime_error("ICU character break iterator is unavailable");
        return it;
    }();
    return *iterator;
}

bool isAsciiOnly(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Most transcripts hold only scalars that never join a neighbour (kana, kanji, Latin,
// punctuation). Then every scalar is one character and the break iterator can be skipped.
std::optional<std::vector<std::size_t>> scalarBoundariesIfEachIsACharacter(std::string_view text) {
    std::vector<std::size_t> out;
    out.reserve(text.size() / 2 + 2);
    out.push_back(0);
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            if (b == '\r') return std::nullopt;  // CR LF is one character
            ++i;
        } else {
            bool ok = true;
            const char32_t c = decodeAt(text, i, &ok);
            if (!ok) return std::nullopt;
            const auto gcb = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_GRAPHEME_CLUSTER_BREAK);
            if (gcb != U_GCB_OTHER && gcb != U_GCB_CONTROL) return std::nullopt;
            // A pictograph may start an emoji ZWJ sequence; ZWJ itself is not OTHER, so the
            // sequence is caught there. Nothing else joins a scalar whose break class is OTHER.
        }
        out.push_back(i);
    }
    return out;
}

}  // namespace

// ---- UTF-8 validity ------------------------------------------------------------------------

// The message counts bytes from 1, as people do; byteOffset() stays 0-based.
InvalidUtf8Error::InvalidUtf8Error(std::string_view what, std::size_t byteOffset)
    : std::runtime_error(std::string(what) + ": UTF-8 として読めない内容があります（" +
                         std::to_string(byteOffset + 1) + " バイト目）"),
      byteOffset_(byteOffset) {}

std::optional<std::size_t> firstInvalidUtf8Offset(std::string_view bytes) noexcept {
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        bool ok = true;
        decodeAt(bytes, i, &ok);
        if (!ok) return start;
    }
    return std::nullopt;
}

bool isValidUtf8(std::string_view bytes) noexcept { return !firstInvalidUtf8Offset(bytes).has_value(); }

void requireValidUtf8(std::string_view bytes, std::string_view what) {
    if (auto offset = firstInvalidUtf8Offset(bytes)) throw InvalidUtf8Error(what, *offset);
}

// ---- Scalars and UTF-16 --------------------------------------------------------------------

std::u32string toScalars(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) out.push_back(decodeAt(text, i));
    return out;
}

std::string fromScalars(std::u32string_view scalars) {
    std::string out;
    out.reserve(scalars.size());
    for (char32_t c : scalars) {
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = replacementCharacter;
        appendUtf8(out, c);
    }
    return out;
}

std::string fromScalar(char32_t scalar) { return fromScalars(std::u32string_view(&scalar, 1)); }

std::u16string toUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = decodeAt(text, i);
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

std::string fromUtf16(std::u16string_view text) {
    std::string out;
    out.reserve(text.size() * 3);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = replacementCharacter;  // lone surrogate
        }
        appendUtf8(out, c);
    }
    return out;
}

icu::UnicodeString toUnicodeString(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string fromUnicodeString(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

Utf16OffsetMap::Utf16OffsetMap(std::string_view text) {
    unitOfByte_.assign(text.size() + 1, 0);
    byteOfUnit_.reserve(text.size() + 1);
    std::size_t units = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t c = decodeAt(text, i);
        const std::size_t width = c >= 0x10000 ? 2 : 1;
        for (std::size_t b = start; b < i; ++b) unitOfByte_[b] = units;
        for (std::size_t u = 0; u < width; ++u) byteOfUnit_.push_back(start);
        units += width;
    }
    unitOfByte_[text.size()] = units;
    byteOfUnit_.push_back(text.size());
}

std::size_t Utf16OffsetMap::utf16Offset(std::size_t byteOffset) const {
    return unitOfByte_[std::min(byteOffset, unitOfByte_.size() - 1)];
}

std::size_t Utf16OffsetMap::byteOffset(std::size_t utf16Offset) const {
    return byteOfUnit_[std::min(utf16Offset, byteOfUnit_.size() - 1)];
}

// ---- Trimming --------------------------------------------------------------------------------

bool isMember(char32_t c, CharSet set) noexcept {
    switch (set) {
        case CharSet::whitespaceAndNewlines: {
            if ((c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85) return true;
            if (c < 0x80) return false;
            const auto type = u_charType(static_cast<UChar32>(c));
            return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
        }
        case CharSet::whitespace:
            if (c == 0x09 || c == 0x20) return true;
            if (c < 0x80) return false;
            return u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
        case CharSet::newlines: return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
        case CharSet::spacesAndTabs: return c == 0x20 || c == 0x09;
    }
    return false;
}

std::string_view trimStartView(std::string_view text, CharSet set) {
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t next = i;
        if (!isMember(decodeAt(text, next), set)) break;
        i = next;
    }
    return text.substr(i);
}

std::string_view trimEndView(std::string_view text, CharSet set) {
    std::size_t end = text.size();
    while (end > 0) {
        const std::size_t start = previousScalarStart(text, end);
        std::size_t j = start;
        if (!isMember(decodeAt(text, j), set)) break;
        end = start;
    }
    return text.substr(0, end);
}

std::string_view trimView(std::string_view text, CharSet set) {
    return trimEndView(trimStartView(text, set), set);
}

std::string trim(std::string_view text, CharSet set) { return std::string(trimView(text, set)); }

icu::UnicodeString trim(const icu::UnicodeString& text, CharSet set) {
    int32_t start = 0;
    int32_t end = text.length();
    while (start < end && isMember(static_cast<char32_t>(text.char32At(start)), set))
        start = text.moveIndex32(start, 1);
    while (end > start) {
        const int32_t prev = text.moveIndex32(end, -1);
        if (!isMember(static_cast<char32_t>(text.char32At(prev)), set)) break;
        end = prev;
    }
    return icu::UnicodeString(text, start, end - start);
}

// ---- Characters ------------------------------------------------------------------------------

std::vector<std::size_t> characterBoundaries(std::string_view text) {
    std::vector<std::size_t> out;
    out.push_back(0);
    if (text.empty()) return out;
    if (isAsciiOnly(text)) {
        // Only CR LF joins two ASCII scalars into one character.
        for (std::size_t i = 1; i <= text.size(); ++i) {
            if (i < text.size() && text[i - 1] == '\r' && text[i] == '\n') continue;
            out.push_back(i);
        }
        return out;
    }
    if (auto simple = scalarBoundariesIfEachIsACharacter(text)) return std::move(*simple);
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    icu::BreakIterator& it = characterIterator();
    it.setText(ut, status);
    if (U_FAILURE(status)) {
        utext_close(ut);
        throw std::runtime_error("ICU could not segment the text into characters");
    }
    for (int32_t b = it.next(); b != icu::BreakIterator::DONE; b = it.next())
        out.push_back(static_cast<std::size_t>(b));
    // Detach the iterator from the UText before closing it.
    it.setText(icu::UnicodeString());
    utext_close(ut);
    if (out.back() != text.size()) out.push_back(text.size());
    return out;
}

namespace {
bool breaksOnBothSides(UChar32 c) {
    const auto gcb = u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK);
    return gcb == U_GCB_OTHER || gcb == U_GCB_CONTROL || gcb == U_GCB_LF || gcb == U_GCB_CR;
}
}  // namespace

bool isCharacterBoundary(std::string_view text, std::size_t byteOffset) {
    if (byteOffset == 0 || byteOffset == text.size()) return true;
    if (byteOffset > text.size() || isContinuation(text[byteOffset])) return false;
    // Two scalars that never join a neighbour are split unless they are CR LF.
    std::size_t before = previousScalarStart(text, byteOffset);
    const char32_t a = decodeAt(text, before);
    std::size_t after = byteOffset;
    const char32_t b = decodeAt(text, after);
    if (a == U'\r' && b == U'\n') return false;
    if (breaksOnBothSides(static_cast<UChar32>(a)) && breaksOnBothSides(static_cast<UChar32>(b))) return true;

    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    icu::BreakIterator& it = characterIterator();
    it.setText(ut, status);
    const bool result = U_SUCCESS(status) && it.isBoundary(static_cast<int32_t>(byteOffset));
    it.setText(icu::UnicodeString());
    utext_close(ut);
    return result;
}

std::vector<int32_t> characterBoundaries(const icu::UnicodeString& text) {
    std::vector<int32_t> out;
    out.push_back(0);
    if (text.isEmpty()) return out;
    icu::BreakIterator& it = characterIterator();
    it.setText(text);
    for (int32_t b = it.next(); b != icu::BreakIterator::DONE; b = it.next()) out.push_back(b);
    it.setText(icu::UnicodeString());
    if (out.back() != text.length()) out.push_back(text.length());
    return out;
}

std::size_t characterCount(std::string_view text) { return characterBoundaries(text).size() - 1; }

std::size_t characterCount(const icu::UnicodeString& text) { return characterBoundaries(text).size() - 1; }

std::string characterPrefix(std::string_view text, std::size_t n) {
    const auto bounds = characterBoundaries(text);
    if (n + 1 >= bounds.size()) return std::string(text);
    return std::string(text.substr(0, bounds[n]));
}

std::vector<std::string_view> characters(std::string_view text) {
    const auto bounds = characterBoundaries(text);
    std::vector<std::string_view> out;
    out.reserve(bounds.size() - 1);
    for (std::size_t k = 1; k < bounds.size(); ++k)
        out.push_back(text.substr(bounds[k - 1], bounds[k] - bounds[k - 1]));
    return out;
}

// ---- Canonical equivalence -------------------------------------------------------------------

bool isNfc(std::string_view text) {
    if (isAsciiOnly(text)) return true;
    UErrorCode status = U_ZERO_ERROR;
    const bool result = nfcNormalizer().isNormalized(toUnicodeString(text), status);
    return U_SUCCESS(status) && result;
}

std::string nfc(std::string_view text) {
    if (isAsciiOnly(text)) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString source = toUnicodeString(text);
    const icu::Normalizer2& n = nfcNormalizer();
    if (n.quickCheck(source, status) == UNORM_YES && U_SUCCESS(status) && isValidUtf8(text))
        return std::string(text);
    status = U_ZERO_ERROR;
    const icu::UnicodeString normalized = n.normalize(source, status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU could not normalize the text");
    return fromUnicodeString(normalized);
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b) return true;
    if (isAsciiOnly(a) && isAsciiOnly(b)) return false;
    return nfc(a) == nfc(b);
}

std::size_t CanonicalHash::operator()(std::string_view text) const {
    if (isAsciiOnly(text)) return std::hash<std::string_view>{}(text);
    return std::hash<std::string>{}(nfc(text));
}

NormalizedText::NormalizedText(std::string_view original) : original_(original) {
    const std::string_view src = original_;
    // Character boundaries of the original: a match may begin and end only there.
    characterBounds_ = text::characterBoundaries(src);
    std::vector<bool> atCharacterBoundary(src.size() + 1, false);
    for (std::size_t b : characterBounds_) atCharacterBoundary[b] = true;

    const icu::Normalizer2& n = nfcNormalizer();
    nfcOfOrig_.assign(src.size() + 1, npos);

    if (isNfc(src) && isValidUtf8(src)) {
        nfc_ = original_;
        origOfNfc_.assign(src.size() + 1, npos);
        for (std::size_t i = 0; i < src.size();) {
            const std::size_t start = i;
            const char32_t c = decodeAt(src, i);
            if (atCharacterBoundary[start] && n.hasBoundaryBefore(static_cast<UChar32>(c))) {
                origOfNfc_[start] = start;
                nfcOfOrig_[start] = start;
            }
        }
        origOfNfc_[src.size()] = src.size();
        nfcOfOrig_[src.size()] = src.size();
        return;
    }

    // Normalize segment by segment so every segment start maps back to the original.
    nfc_.reserve(src.size());
    std::vector<std::pair<std::size_t, std::size_t>> starts;  // (nfc offset, original offset)
    std::size_t i = 0;
    while (i < src.size()) {
        const std::size_t segStart = i;
        decodeAt(src, i);
        while (i < src.size()) {
            std::size_t j = i;
            const char32_t c = decodeAt(src, j);
            if (n.hasBoundaryBefore(static_cast<UChar32>(c))) break;
            i = j;
        }
        const std::string_view segment = src.substr(segStart, i - segStart);
        const std::size_t nfcStart = nfc_.size();
        nfc_ += nfc(segment);
        if (atCharacterBoundary[segStart]) starts.emplace_back(nfcStart, segStart);
    }
    origOfNfc_.assign(nfc_.size() + 1, npos);
    for (auto [nfcOffset, origOffset] : starts) {
        origOfNfc_[nfcOffset] = origOffset;
        nfcOfOrig_[origOffset] = nfcOffset;
    }
    origOfNfc_[nfc_.size()] = src.size();
    nfcOfOrig_[src.size()] = nfc_.size();
}

std::optional<ByteRange> NormalizedText::toOriginal(std::size_t nfcStart, std::size_t nfcEnd) const {
    if (nfcStart > nfcEnd || nfcEnd >= origOfNfc_.size()) return std::nullopt;
    const std::size_t a = origOfNfc_[nfcStart];
    const std::size_t b = origOfNfc_[nfcEnd];
    if (a == npos || b == npos) return std::nullopt;
    return ByteRange{a, b};
}

std::optional<std::size_t> NormalizedText::toNormalized(std::size_t originalOffset) const {
    if (originalOffset >= nfcOfOrig_.size()) return std::nullopt;
    const std::size_t v = nfcOfOrig_[originalOffset];
    if (v == npos) return std::nullopt;
    return v;
}

std::optional<ByteRange> NormalizedText::findNormalized(std::string_view needleNfc, std::size_t from) const {
    if (needleNfc.empty() || from > original_.size()) return std::nullopt;
    // Start at the first boundary at or after `from`.
    while (from < original_.size() && nfcOfOrig_[from] == npos) ++from;
    std::size_t pos = nfcOfOrig_[from];
    while (pos + needleNfc.size() <= nfc_.size()) {
        const std::size_t hit = nfc_.find(needleNfc, pos);
        if (hit == std::string::npos) return std::nullopt;
        if (auto range = toOriginal(hit, hit + needleNfc.size())) return range;
        pos = hit + 1;
    }
    return std::nullopt;
}

std::optional<ByteRange> NormalizedText::find(std::string_view needle, std::size_t from) const {
    return findNormalized(nfc(needle), from);
}

std::vector<ByteRange> NormalizedText::findAll(std::string_view needle) const {
    std::vector<ByteRange> out;
    const std::string needleNfc = nfc(needle);
    std::size_t from = 0;
    while (auto range = findNormalized(needleNfc, from)) {
        out.push_back(*range);
        from = range->end;
    }
    return out;
}

std::optional<ByteRange> findCanonical(std::string_view haystack, std::string_view needle, std::size_t from) {
    return NormalizedText(haystack).find(needle, from);
}

std::vector<ByteRange> findAllCanonical(std::string_view haystack, std::string_view needle) {
    return NormalizedText(haystack).findAll(needle);
}

bool containsCanonical(std::string_view haystack, std::string_view needle) {
    return findCanonical(haystack, needle).has_value();
}

// ---- Case ------------------------------------------------------------------------------------

std::string lowercased(std::string_view text) {
    if (isAsciiOnly(text)) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    icu::UnicodeString s = toUnicodeString(text);
    s.toLower(icu::Locale::getRoot());
    return fromUnicodeString(s);
}

std::string caseFolded(std::string_view text) {
    icu::UnicodeString s = toUnicodeString(text);
    s.foldCase(U_FOLD_CASE_DEFAULT);
    return fromUnicodeString(s);
}

bool containsIgnoringCase(std::string_view haystack, std::string_view needle) {
    return NormalizedText(caseFolded(haystack)).find(caseFolded(needle)).has_value();
}

// ---- Script classes --------------------------------------------------------------------------

bool isPureJapaneseKanaScalar(char32_t c) noexcept {
    return (c >= 0x3041 && c <= 0x3096) || (c >= 0x309D && c <= 0x309F) || (c >= 0x30A1 && c <= 0x30FA) ||
           (c >= 0x30FC && c <= 0x30FF);
}

bool isJapaneseScriptScalar(char32_t c) noexcept {
    return (c >= 0x3005 && c <= 0x3007) || (c >= 0x3040 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) ||
           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFF66 && c <= 0xFF9F) || (c >= 0x20000 && c <= 0x2FA1F) || (c >= 0x30000 && c <= 0x323AF);
}

bool isAsciiAlphanumeric(char32_t c) noexcept {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isPureJapaneseKana(std::string_view text) {
    if (text.empty()) return false;
    for (std::size_t i = 0; i < text.size();)
        if (!isPureJapaneseKanaScalar(decodeAt(text, i))) return false;
    return true;
}

bool isPureJapaneseKana(const icu::UnicodeString& text) {
    if (text.isEmpty()) return false;
    for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1))
        if (!isPureJapaneseKanaScalar(static_cast<char32_t>(text.char32At(i)))) return false;
    return true;
}

bool containsJapaneseScript(std::string_view text) {
    for (std::size_t i = 0; i < text.size();)
        if (isJapaneseScriptScalar(decodeAt(text, i))) return true;
    return false;
}

bool containsJapaneseScript(const icu::UnicodeString& text) {
    for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1))
        if (isJapaneseScriptScalar(static_cast<char32_t>(text.char32At(i)))) return true;
    return false;
}

// Every byte an ASCII letter or digit means every character is one, as no ASCII letter or digit
// joins its neighbour into a larger character.
bool isASCIIAlphanumericOnly(std::string_view text) {
    if (text.empty()) return false;
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return isAsciiAlphanumeric(static_cast<unsigned char>(c)); });
}

bool isASCIIAlphanumericOnly(const icu::UnicodeString& text) {
    if (text.isEmpty()) return false;
    for (int32_t i = 0; i < text.length(); ++i)
        if (!isAsciiAlphanumeric(text.charAt(i))) return false;
    return true;
}

bool isAsciiWordCharacter(std::string_view character) {
    return character.size() == 1 && isAsciiAlphanumeric(static_cast<unsigned char>(character[0]));
}

bool isAsciiWordCharacter(char16_t unit) noexcept { return isAsciiAlphanumeric(unit); }

// ---- Kana ------------------------------------------------------------------------------------

namespace {
constexpr char32_t kanaOffset = 0x30A1 - 0x3041;

template <typename Map>
std::string mapScalars(std::string_view text, Map map) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        bool ok = true;
        const char32_t c = decodeAt(text, i, &ok);
        const char32_t mapped = map(c);
        if (!ok || mapped == c)
            out.append(text.substr(start, i - start));
        else
            appendUtf8(out, mapped);
    }
    return out;
}

template <typename Map>
icu::UnicodeString mapUnits(const icu::UnicodeString& text, Map map) {
    icu::UnicodeString out(text);
    // Both ranges lie in the BMP, outside the surrogates: unit by unit is exact.
    for (int32_t i = 0; i < out.length(); ++i) out.setCharAt(i, static_cast<char16_t>(map(out.charAt(i))));
    return out;
}

char32_t toKatakana(char32_t c) { return (c >= 0x3041 && c <= 0x3096) ? c + kanaOffset : c; }
char32_t toHiragana(char32_t c) { return (c >= 0x30A1 && c <= 0x30F6) ? c - kanaOffset : c; }
}  // namespace

std::string hiraganaToKatakana(std::string_view text) { return mapScalars(text, toKatakana); }
std::string katakanaToHiragana(std::string_view text) { return mapScalars(text, toHiragana); }
icu::UnicodeString hiraganaToKatakana(const icu::UnicodeString& text) { return mapUnits(text, toKatakana); }
icu::UnicodeString katakanaToHiragana(const icu::UnicodeString& text) { return mapUnits(text, toHiragana); }

}  // namespace nupo::text
