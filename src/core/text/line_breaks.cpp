#include "core/text/line_breaks.h"

#include <map>
#include <memory>
#include <stdexcept>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include "core/text/text.h"

namespace nupo::text {
namespace {

struct Span {
    int32_t start = 0;
    int32_t end = 0;
};

bool isAsciiGraphic(char16_t unit) noexcept { return unit > 0x20 && unit < 0x7f; }
bool isAsciiLetter(char16_t unit) noexcept { return (unit | 0x20) >= 'a' && (unit | 0x20) <= 'z'; }
bool isSchemeUnit(char16_t unit) noexcept {
    return isAsciiLetter(unit) || (unit >= '0' && unit <= '9') || unit == '+' || unit == '-' || unit == '.';
}

int32_t endOfAsciiRun(const icu::UnicodeString& text, int32_t from) {
    while (from < text.length() && isAsciiGraphic(text.charAt(from))) ++from;
    return from;
}

// Web addresses ("scheme://" and what follows up to a space or a non-ASCII character) and
// absolute or home-relative paths with at least two slashes.
std::vector<Span> nameSpans(const icu::UnicodeString& text) {
    std::vector<Span> spans;
    const int32_t length = text.length();
    int32_t i = 0;
    while (i < length) {
        const bool startsRun = i == 0 || !isAsciiGraphic(text.charAt(i - 1));
        if (!startsRun || !isAsciiGraphic(text.charAt(i))) {
            ++i;
            continue;
        }
        const int32_t end = endOfAsciiRun(text, i);
        const icu::UnicodeString run = text.tempSubStringBetween(i, end);
        const int32_t separator = run.indexOf(u"://", 3, 0);
        bool isName = false;
        if (separator > 0 && isAsciiLetter(run.charAt(0))) {
            isName = true;
            for (int32_t k = 0; k < separator; ++k) isName = isName && isSchemeUnit(run.charAt(k));
            isName = isName && separator + 3 < run.length();
        } else if (run.startsWith(u"/", 1) || run.startsWith(u"~/", 2)) {
            int32_t slashes = 0;
            for (int32_t k = 0; k < run.length(); ++k) slashes += run.charAt(k) == u'/' ? 1 : 0;
            isName = slashes >= 2;
        }
        if (isName) spans.push_back({i, end});
        i = end;
    }
    return spans;
}

int32_t lineBreakClass(UChar32 c) { return u_getIntPropertyValue(c, UCHAR_LINE_BREAK); }

bool isScript(UChar32 c, UScriptCode script) {
    UErrorCode status = U_ZERO_ERROR;
    return uscript_getScript(c, &status) == script && U_SUCCESS(status);
}

// `earlier` is the character before `before` (0 at the start).
LineBreakKind kindBetween(UChar32 earlier, UChar32 before, UChar32 after) {
    if (u_isUWhiteSpace(before)) return LineBreakKind::phrase;
    const int32_t beforeClass = lineBreakClass(before);
    const bool closingBracket =
        u_charType(before) == U_END_PUNCTUATION || u_charType(before) == U_FINAL_PUNCTUATION;
    // A particle belongs with the bracketed words before it: 」は stays together.
    if (closingBracket && isScript(after, USCRIPT_HIRAGANA)) return LineBreakKind::inPhrase;
    if (beforeClass == U_LB_CLOSE_PUNCTUATION || beforeClass == U_LB_CLOSE_PARENTHESIS ||
        beforeClass == U_LB_EXCLAMATION || beforeClass == U_LB_INFIX_NUMERIC) {
        return LineBreakKind::phrase;
    }
    if (lineBreakClass(after) == U_LB_OPEN_PUNCTUATION) return LineBreakKind::phrase;
    // Hiragana ends a phrase where the next word starts in kanji, katakana or Latin, but the
    // polite お and ご belong to the word they come before (もう一度お試し).
    const bool politePrefix = (before == U'お' || before == U'ご') && !isScript(earlier, USCRIPT_HIRAGANA);
    if (isScript(before, USCRIPT_HIRAGANA) && !politePrefix &&
        (isScript(after, USCRIPT_HAN) || isScript(after, USCRIPT_KATAKANA) ||
         isScript(after, USCRIPT_LATIN) || u_isdigit(after))) {
        return LineBreakKind::phrase;
    }
    return LineBreakKind::inPhrase;
}

}  // namespace

std::vector<LinePiece> linePieces(std::string_view text) {
    if (text.empty()) return {};
    const icu::UnicodeString unicode = toUnicodeString(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createLineInstance(icu::Locale("ja@lb=strict"), status));
    if (U_FAILURE(status) || !breaks) throw std::runtime_error("ICU line break iterator unavailable");
    breaks->setText(unicode);
    const std::vector<Span> names = nameSpans(unicode);

    // ICU's offsets and whether the line must end there.
    std::map<int32_t, bool> offsets;
    for (int32_t at = breaks->following(0); at != icu::BreakIterator::DONE && at < unicode.length();
         at = breaks->next()) {
        offsets[at] =
            breaks->getRuleStatus() >= UBRK_LINE_HARD && breaks->getRuleStatus() < UBRK_LINE_HARD_LIMIT;
    }
    // The rules never break before a slash, not even after a space: a path after a space may
    // start a line all the same.
    for (const Span& name : names) {
        if (name.start > 0 && u_isUWhiteSpace(unicode.char32At(name.start - 1)))
            offsets.try_emplace(name.start, false);
    }

    std::vector<LinePiece> pieces;
    int32_t start = 0;
    for (const auto& [at, mandatory] : offsets) {
        const int32_t previous = unicode.moveIndex32(at, -1);
        const UChar32 earlier = previous > 0 ? unicode.char32At(unicode.moveIndex32(previous, -1)) : 0;
        LineBreakKind kind = kindBetween(earlier, unicode.char32At(previous), unicode.char32At(at));
        for (const Span& name : names) {
            if (name.start < at && at < name.end) kind = LineBreakKind::inName;
        }
        if (mandatory) kind = LineBreakKind::mandatory;
        pieces.push_back({fromUnicodeString(unicode.tempSubStringBetween(start, at)), kind});
        start = at;
    }
    if (start < unicode.length()) {
        pieces.push_back({fromUnicodeString(unicode.tempSubStringBetween(start)), LineBreakKind::phrase});
    }
    return pieces;
}

}  // namespace nupo::text
