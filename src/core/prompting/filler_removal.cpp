#include "core/prompting/filler_removal.h"

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <unicode/regex.h>
#include <unicode/uchar.h>

#include "core/prompting/protected_intervals.h"
#include "core/text/character_cursor.h"
#include "core/text/text.h"

namespace nupo::LocalPromptBuilder {
namespace {

using icu::UnicodeString;

// ---- The filler patterns -------------------------------------------------------------------
// Built from named lists so each can be read on its own. Within a list the order matters: ICU
// takes the first alternative that fits, so a longer spelling comes before its prefix.

std::u16string concat(std::initializer_list<std::u16string_view> parts) {
    std::u16string joined;
    for (const std::u16string_view part : parts) {
        joined += part;
    }
    return joined;
}

// Japanese fillers removed wherever they stand: the えーと family (with its ね/ですね tails),
// あのー/そのー with a long mark, あーっと, んーと and んー.
constexpr std::u16string_view kJapaneseFillersAnywhere =
    u"えー+っと(?:ね)?|えー+とー*(?:ですね|ね)?|ええっと(?:ね)?|ええと(?:ですね|ね)?|えっとー*(?:ですね|ね)?|"
    u"あのー+|あのうー*|そのー+|あー+っと|んー+と|んー+";
// Hesitations removed only at a sentence or clause start: the うーん and あーあ kind ...
constexpr std::u16string_view kJapaneseLongHesitations = u"うー+んと|うー+ん|あー+あ";
// ... and short ones, which are also words (ああ, うん, まあ).
constexpr std::u16string_view kJapaneseShortHesitations = u"ああ|あー+|あっ|うんうん|うん|えー+|まー+|まあ";
// Plain あの/その: a filler only before 、 or another filler, so その本 and あのね stay.
constexpr std::u16string_view kJapaneseDemonstratives = u"あの|その";
// The fillers whose coming next makes a clause-start word a filler too.
constexpr std::u16string_view kJapaneseFollowingFillers =
    u"えー+っと|えー+と|ええっと|ええと|えっと|あのー+|あのう|そのー+|うー+ん|んー+";
// Separators: what stands before a clause-start filler (besides the text start) and may
// follow any filler, as may a closing bracket.
constexpr std::u16string_view kJapaneseSeparators = uR"(、。！？!?\s　)";
constexpr std::u16string_view kJapaneseClosingBrackets = u"」』）)";

// Group 1: a filler from anywhere, followed by the text end, a separator, a closing bracket
// or any character that is neither hiragana nor ー (one running on into hiragana is a word).
// Group 2: after the text start or a separator, a hesitation followed by the text end, a
// separator, a closing bracket or another filler; or あの/その before 、 or another filler.
std::u16string japaneseFillerPattern() {
    const std::u16string fillerEnd = concat({u"$|[", kJapaneseSeparators, kJapaneseClosingBrackets, u"]"});
    const std::u16string anywhere =
        concat({u"((?:", kJapaneseFillersAnywhere, u")(?=", fillerEnd, uR"(|[^\p{Hiragana}ー])))"});
    // One alternative per line.
    // clang-format off
    const std::u16string atClauseStart = concat({
        u"(?:^|[", kJapaneseSeparators, u"])",
        u"((?:", kJapaneseLongHesitations, u")(?=", fillerEnd, u"|", kJapaneseFollowingFillers, u")",
        u"|(?:(?:", kJapaneseShortHesitations, u")(?=", fillerEnd, u"|", kJapaneseFollowingFillers, u")",
        u"|(?:", kJapaneseDemonstratives, u")(?=[、]|", kJapaneseFollowingFillers, u")))",
    });
    // clang-format on
    return concat({u"(?:", anywhere, u"|", atClauseStart, u")"});
}

// English fillers (group 1): um, uhm, uh, er/erm, ah, hm, each with its letters drawn out.
constexpr std::u16string_view kEnglishFillers = u"[Uu]m+|[Uu]hm+|[Uu]h+|[Ee]rm?|[Aa]h+|[Hh]m+";
// What stands before a filler (besides the text start) and may follow it, as may a sentence
// mark.
constexpr std::u16string_view kEnglishSeparators = uR"(\s,)";
constexpr std::u16string_view kEnglishSentenceMarks = u".!?";

std::u16string englishFillerPattern() {
    return concat({u"(?:^|[", kEnglishSeparators, uR"(])\b()", kEnglishFillers, uR"()\b(?=$|[)",
                   kEnglishSeparators, kEnglishSentenceMarks, u"])"});
}

// Safety net against pathological input, in ICU match-engine steps (each a few milliseconds at
// most). A legitimate search is linear in the text and far below it.
constexpr int32_t kMatchTimeLimit = 2000;

// Compiled once per process and kept; a pattern that does not compile disables its language.
const icu::RegexPattern* compilePattern(const std::u16string& source) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    icu::RegexPattern* pattern = icu::RegexPattern::compile(
        UnicodeString(source.data(), static_cast<int32_t>(source.size())), 0, parseError, status);
    if (U_FAILURE(status)) {
        delete pattern;
        return nullptr;
    }
    return pattern;
}

const icu::RegexPattern* japaneseFillerRegex() {
    static const icu::RegexPattern* const pattern = compilePattern(japaneseFillerPattern());
    return pattern;
}

const icu::RegexPattern* englishFillerRegex() {
    static const icu::RegexPattern* const pattern = compilePattern(englishFillerPattern());
    return pattern;
}

// ---- Characters of the text being cleaned ----------------------------------------------------

struct Range {
    int32_t start = 0;
    int32_t end = 0;
};

// The text under removal with character navigation; kept in step after every edit.
class CleanedText {
public:
    explicit CleanedText(const UnicodeString& input) : text_(input), cursor_(text_) {}

    const UnicodeString& text() const { return text_; }
    int32_t length() const { return text_.length(); }
    text::CharacterCursor& cursor() { return cursor_; }

    std::optional<Range> characterBefore(int32_t offset) {
        if (offset <= 0) {
            return std::nullopt;
        }
        return Range{cursor_.preceding(offset), offset};
    }
    std::optional<Range> characterAt(int32_t offset) {
        if (offset >= length()) {
            return std::nullopt;
        }
        return Range{offset, cursor_.following(offset)};
    }

    // The one-unit character at `range`, or 0 when the character is longer (a mark with a
    // combining sign is not the mark).
    char16_t unitOf(const std::optional<Range>& range) const {
        if (!range || range->end - range->start != 1) {
            return 0;
        }
        return text_.charAt(range->start);
    }

    using CharacterSet = bool (*)(char16_t);

    int32_t skipForward(int32_t offset, CharacterSet inSet) {
        while (offset < length()) {
            const std::optional<Range> next = characterAt(offset);
            if (!inSet(unitOf(next))) {
                break;
            }
            offset = next->end;
        }
        return offset;
    }

    // Fillers removed one after another behind a long run of spaces walk back over the same
    // run each time; the characters before `offset` do not change until an edit reaches them,
    // so the last walk is remembered.
    int32_t skipBackward(int32_t offset, CharacterSet inSet) {
        if (lastWalk_.set == inSet && lastWalk_.from == offset) {
            return lastWalk_.to;
        }
        const int32_t from = offset;
        while (offset > 0) {
            const std::optional<Range> previous = characterBefore(offset);
            if (!inSet(unitOf(previous))) {
                break;
            }
            offset = previous->start;
        }
        lastWalk_ = {inSet, from, offset};
        return offset;
    }

    void remove(Range span) {
        text_.remove(span.start, span.end - span.start);
        cursor_.setText(text_);
        edited(span.start);
    }
    void replaceUnit(int32_t offset, char16_t unit) {
        text_.setCharAt(offset, unit);
        cursor_.setText(text_);
        edited(offset);
    }

private:
    struct Walk {
        CharacterSet set = nullptr;
        int32_t from = -1;
        int32_t to = -1;
    };

    // Character boundaries before a boundary depend only on the text before it.
    void edited(int32_t offset) {
        if (offset < lastWalk_.from) {
            lastWalk_ = {};
        }
    }

    UnicodeString text_;
    text::CharacterCursor cursor_;
    Walk lastWalk_;
};

bool isHorizontalWhitespace(char16_t unit) { return unit == u' ' || unit == u'\t' || unit == u'\u3000'; }
bool isSpaceOrTab(char16_t unit) { return unit == u' ' || unit == u'\t'; }
bool isIdeographicComma(char16_t unit) { return unit == u'、'; }
bool isJapaneseSentenceBoundary(char16_t unit) {
    return unit == u'\n' || unit == u'。' || unit == u'！' || unit == u'？' || unit == u'!' || unit == u'?';
}
bool isEnglishSentenceBoundary(char16_t unit) {
    return unit == u'\n' || unit == u'.' || unit == u'!' || unit == u'?';
}

// What the patterns accept just before a filler that stands alone (kEnglishSeparators,
// kJapaneseSeparators): \s (the White_Space property) and , in English; 、。！？!? and white
// space (　 included) in Japanese.
bool isSeparatorBeforeFiller(char16_t unit, bool english) {
    if (u_isUWhiteSpace(unit)) {
        return true;
    }
    if (english) {
        return unit == u',';
    }
    return unit == u'、' || unit == u'。' || unit == u'！' || unit == u'？' || unit == u'!' || unit == u'?';
}

// A single sentence mark at `offset`; a doubled one (!!, 。。) is the speaker's and stays.
bool isSingleDotAt(int32_t offset, CleanedText& cleaned) {
    const char16_t mark = cleaned.unitOf(cleaned.characterAt(offset));
    const bool isMark =
        mark == u'。' || mark == u'.' || mark == u'！' || mark == u'？' || mark == u'!' || mark == u'?';
    if (!isMark) {
        return false;
    }
    const std::optional<Range> next = cleaned.characterAt(offset + 1);
    return !next || cleaned.unitOf(next) != mark || next->end - next->start != 1;
}

// ---- Deletion spans ------------------------------------------------------------------------

Range japaneseDeletionSpan(CleanedText& cleaned, int32_t lo, int32_t hi) {
    const std::optional<Range> prevRange = cleaned.characterBefore(lo);
    const char16_t prev = cleaned.unitOf(prevRange);
    const std::optional<Range> nextRange = cleaned.characterAt(hi);
    const char16_t next = cleaned.unitOf(nextRange);
    const bool prevIsHorizontalSpace = isHorizontalWhitespace(prev);
    const int32_t w = prevIsHorizontalSpace ? cleaned.skipBackward(lo, isHorizontalWhitespace) : lo;
    const std::optional<Range> beforeRunRange = cleaned.characterBefore(w);
    const char16_t beforeRun = cleaned.unitOf(beforeRunRange);

    const bool sentenceStart =
        !prevRange || isJapaneseSentenceBoundary(prev) ||
        (prevIsHorizontalSpace && (!beforeRunRange || isJapaneseSentenceBoundary(beforeRun)));
    if (sentenceStart) {
        int32_t end = hi;
        if (next == u'。' && isSingleDotAt(hi, cleaned)) {
            end = nextRange->end;
        } else {
            end = cleaned.skipForward(end, isIdeographicComma);
        }
        return {lo, cleaned.skipForward(end, isHorizontalWhitespace)};
    }
    if (isIdeographicComma(prev)) {
        const bool closes = !nextRange || isJapaneseSentenceBoundary(next) || next == u'」' ||
                            next == u'』' || next == u')' || next == u'）';
        if (closes) {
            return {cleaned.skipBackward(lo, isIdeographicComma), hi};
        }
        int32_t end = cleaned.skipForward(hi, isIdeographicComma);
        end = cleaned.skipForward(end, isHorizontalWhitespace);
        const int32_t afterComma = cleaned.skipForward(end, isIdeographicComma);
        if (afterComma != end) {
            end = cleaned.skipForward(afterComma, isHorizontalWhitespace);
        }
        return {lo, end};
    }
    if (prevIsHorizontalSpace) {
        if (isIdeographicComma(beforeRun)) {
            int32_t end = cleaned.skipForward(hi, isHorizontalWhitespace);
            end = cleaned.skipForward(end, isIdeographicComma);
            return {w, cleaned.skipForward(end, isHorizontalWhitespace)};
        }
        if (!nextRange || isJapaneseSentenceBoundary(next) || next == u'」' || next == u'』') {
            return {w, hi};
        }
        if (isHorizontalWhitespace(next)) {
            return {lo, cleaned.skipForward(hi, isHorizontalWhitespace)};
        }
        if (isIdeographicComma(next)) {
            return {w, cleaned.skipForward(hi, isIdeographicComma)};
        }
        return {lo, hi};
    }
    return {lo, cleaned.skipForward(hi, isIdeographicComma)};
}

bool isEnglishSentenceStart(CleanedText& cleaned, int32_t lo) {
    const int32_t w = cleaned.skipBackward(lo, isSpaceOrTab);
    const std::optional<Range> before = cleaned.characterBefore(w);
    return !before || isEnglishSentenceBoundary(cleaned.unitOf(before));
}

Range englishDeletionSpan(CleanedText& cleaned, int32_t lo, int32_t hi) {
    const std::optional<Range> nextRange = cleaned.characterAt(hi);
    const char16_t next = cleaned.unitOf(nextRange);
    if (isEnglishSentenceStart(cleaned, lo)) {
        int32_t end = hi;
        if (next == u',') {
            end = nextRange->end;
        } else if (isSingleDotAt(hi, cleaned)) {
            end = nextRange->end;
        }
        return {lo, cleaned.skipForward(end, isSpaceOrTab)};
    }
    const int32_t w = cleaned.skipBackward(lo, isSpaceOrTab);
    if (!nextRange || isEnglishSentenceBoundary(next)) {
        const std::optional<Range> before = cleaned.characterBefore(w);
        return {cleaned.unitOf(before) == u',' ? before->start : w, hi};
    }
    if (next == u',') {
        return {lo, cleaned.skipForward(nextRange->end, isSpaceOrTab)};
    }
    return {lo, cleaned.skipForward(hi, isSpaceOrTab)};
}

// ---- The removal loop ----------------------------------------------------------------------

enum class Language { japanese, english };

UnicodeString applyFillerRemoval(const UnicodeString& input, const std::vector<std::string>& protectedTerms,
                                 Language language) {
    const bool english = language == Language::english;
    const icu::RegexPattern* pattern = english ? englishFillerRegex() : japaneseFillerRegex();
    if (pattern == nullptr) {
        return input;
    }
    CleanedText cleaned(input);
    ProtectedIntervalTracker tracker{buildProtectedIntervals(input, protectedTerms)};
    // At most max(64, character count) removals; the count is only needed past 64.
    std::size_t maxRemovals = 64;
    bool maxRemovalsKnown = false;

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(cleaned.text(), status));
    if (U_FAILURE(status) || !matcher) {
        return input;
    }
    matcher->setTimeLimit(kMatchTimeLimit, status);
    // Opaque, anchoring bounds: the window start counts as the text start for ^ and \b.
    matcher->useAnchoringBounds(true);
    matcher->useTransparentBounds(false);

    int32_t searchStart = 0;
    std::size_t removals = 0;
    while (searchStart < cleaned.length() && removals < maxRemovals) {
        // Always up to the text end: a window cut short would let $ match inside a word.
        matcher->region(searchStart, cleaned.length(), status);
        if (U_FAILURE(status) || !matcher->find(status) || U_FAILURE(status)) {
            break;  // no further filler, or the time limit hit
        }
        int32_t lo = matcher->start(1, status);
        int32_t hi = matcher->end(1, status);
        // English fillers and the Japanese ones of group 2 must stand after a separator or at
        // the text start.
        bool needsSeparator = english;
        if (!english && lo < 0) {
            lo = matcher->start(2, status);
            hi = matcher->end(2, status);
            needsSeparator = true;
        }
        if (U_FAILURE(status)) {
            break;
        }
        // After a deletion the window starts mid-text, where ^ also matches: "yeah, um." would
        // lose the "ah" of "yeah". A filler found there counts only if the text before the
        // window really has a separator.
        if (needsSeparator && searchStart > 0 && lo == searchStart &&
            !isSeparatorBeforeFiller(cleaned.text().charAt(searchStart - 1), english)) {
            ++searchStart;
            continue;
        }
        text::CharacterCursor& cursor = cleaned.cursor();
        if (lo < 0 || hi <= lo || !cursor.isBoundary(lo) || !cursor.isBoundary(hi)) {
            const int32_t matchStart = matcher->start(status);
            const int32_t matchEnd = matcher->end(status);
            if (U_FAILURE(status)) {
                break;
            }
            searchStart = std::max(matchStart + std::max(matchEnd - matchStart, 1), searchStart + 1);
            continue;
        }
        if (tracker.overlaps(lo, hi)) {
            searchStart = std::max(hi, searchStart + 1);
            continue;
        }
        const char16_t first = cleaned.text().charAt(lo);
        const bool capitalised = english && first >= u'A' && first <= u'Z';
        if (capitalised && !isEnglishSentenceStart(cleaned, lo)) {
            // "Ah" inside a sentence is more likely a name than a hesitation.
            searchStart = std::max(hi, searchStart + 1);
            continue;
        }

        Range span = english ? englishDeletionSpan(cleaned, lo, hi) : japaneseDeletionSpan(cleaned, lo, hi);
        // The tidy-up around a filler never eats into protected text.
        if (tracker.overlaps(span.start, span.end)) {
            span = {lo, hi};
        }

        int32_t restart = span.start;
        for (int step = 0; step < 2 && restart > 0; ++step) {
            restart = cursor.preceding(restart);
        }
        cleaned.remove(span);
        tracker.recordDeletion(span.start, span.end);
        ++removals;
        searchStart = restart;
        if (removals == maxRemovals && !maxRemovalsKnown) {
            maxRemovals = std::max(maxRemovals, text::characterCount(input));
            maxRemovalsKnown = true;
        }

        if (capitalised && span.start < cleaned.length() && !tracker.overlaps(span.start, span.start + 1)) {
            const std::optional<Range> now = cleaned.characterAt(span.start);
            const char16_t unit = cleaned.unitOf(now);
            if (unit >= u'a' && unit <= u'z') {
                cleaned.replaceUnit(span.start, static_cast<char16_t>(unit - u'a' + u'A'));
            }
        }
        // The matcher reads the string it was given; point it at the edited one.
        matcher->reset(cleaned.text());
    }
    return cleaned.text();
}

bool isCoreless(UChar32 scalar) {
    if (text::isMember(static_cast<char32_t>(scalar), text::CharSet::whitespaceAndNewlines)) {
        return true;
    }
    switch (u_charType(scalar)) {
        case U_CONNECTOR_PUNCTUATION:
        case U_DASH_PUNCTUATION:
        case U_START_PUNCTUATION:
        case U_END_PUNCTUATION:
        case U_INITIAL_PUNCTUATION:
        case U_FINAL_PUNCTUATION:
        case U_OTHER_PUNCTUATION:
        case U_MATH_SYMBOL:
        case U_CURRENCY_SYMBOL:
        case U_MODIFIER_SYMBOL:
        case U_OTHER_SYMBOL: return true;
        default: return false;
    }
}

// Calls `visit` with each core character of the lowercased text until it returns false.
template <typename Visit>
void forEachCoreCharacter(std::string_view text, Visit visit) {
    const std::string lower = text::lowercased(text);
    for (const std::string_view character : text::characters(lower)) {
        const std::u32string scalars = text::toScalars(character);
        const bool coreless = std::all_of(scalars.begin(), scalars.end(), [](char32_t scalar) {
            return isCoreless(static_cast<UChar32>(scalar));
        });
        if (!coreless && !visit(character)) {
            return;
        }
    }
}

bool hasCoreCharacter(std::string_view text) {
    bool found = false;
    forEachCoreCharacter(text, [&found](std::string_view) {
        found = true;
        return false;
    });
    return found;
}

}  // namespace

std::vector<std::string> normalizedCoreCharacters(std::string_view text) {
    std::vector<std::string> core;
    forEachCoreCharacter(text, [&core](std::string_view character) {
        core.emplace_back(character);
        return true;
    });
    return core;
}

std::string removeObviousFillers(std::string_view text, bool isEnglish,
                                 const std::vector<std::string>& protectedTerms) {
    const std::string_view trimmed = text::trimView(text);
    if (trimmed.empty()) {
        return {};
    }
    const UnicodeString input = text::toUnicodeString(trimmed);
    const UnicodeString cleaned =
        applyFillerRemoval(input, protectedTerms, isEnglish ? Language::english : Language::japanese);
    if (cleaned == input) {
        return std::string(trimmed);
    }
    const UnicodeString result = text::trim(cleaned);
    if (!result.isEmpty()) {
        std::string out = text::fromUnicodeString(result);
        if (hasCoreCharacter(out)) {
            return out;
        }
    }
    // Only fillers (and punctuation) were said: keep the utterance as it was.
    return std::string(trimmed);
}

}  // namespace nupo::LocalPromptBuilder
