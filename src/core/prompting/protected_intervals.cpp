#include "core/prompting/protected_intervals.h"

#include <algorithm>

#include "core/text/text.h"

namespace nupo {

bool ProtectedIntervalTracker::overlaps(int32_t start, int32_t end) const {
    const auto settledEnd = intervals.begin() + static_cast<std::ptrdiff_t>(settledCount);
    const auto first =
        std::upper_bound(intervals.begin(), settledEnd, start,
                         [](int32_t offset, const UTF16Interval& interval) { return offset < interval.end; });
    if (first != settledEnd && first->start < end) {
        return true;
    }
    for (auto it = settledEnd; it != intervals.end(); ++it) {
        if (it->start - pendingShift >= end) {
            return false;
        }
        if (it->end - pendingShift > start) {
            return true;
        }
    }
    return false;
}

void ProtectedIntervalTracker::recordDeletion(int32_t start, int32_t end) {
    const int32_t deleted = end - start;
    if (deleted <= 0) {
        return;
    }
    while (settledCount < intervals.size() && intervals[settledCount].end - pendingShift <= start) {
        intervals[settledCount].start -= pendingShift;
        intervals[settledCount].end -= pendingShift;
        ++settledCount;
    }
    // A deletion before already settled intervals (the search steps back a little after each
    // removal) moves them; the walk stops at the first one that lies before the deletion.
    for (std::size_t i = settledCount; i > 0; --i) {
        UTF16Interval& interval = intervals[i - 1];
        if (interval.start < end) {
            break;
        }
        interval.start -= deleted;
        interval.end -= deleted;
    }
    pendingShift += deleted;
}

namespace LocalPromptBuilder {
namespace {

void addBracketPairs(const icu::UnicodeString& text, char16_t open, char16_t close,
                     std::vector<UTF16Interval>& into) {
    int32_t from = 0;
    while (from < text.length()) {
        const int32_t opening = text.indexOf(open, from);
        if (opening < 0) {
            return;
        }
        const int32_t closing = text.indexOf(close, opening + 1);
        if (closing < 0) {
            return;
        }
        into.push_back({opening, closing + 1});
        from = closing + 1;
    }
}

void addDoubleQuotes(const icu::UnicodeString& text, std::vector<UTF16Interval>& into) {
    int32_t open = -1;
    for (int32_t i = 0; i < text.length(); ++i) {
        const char16_t unit = text.charAt(i);
        if (unit == u'\n') {
            open = -1;
        } else if (unit == u'"') {
            if (open < 0) {
                open = i;
            } else {
                into.push_back({open, i + 1});
                open = -1;
            }
        }
    }
}

void addSingleQuotes(const icu::UnicodeString& text, std::vector<UTF16Interval>& into) {
    const int32_t length = text.length();
    auto wordAt = [&](int32_t i) {
        return i >= 0 && i < length && text::isAsciiWordCharacter(text.charAt(i));
    };
    int32_t open = -1;
    for (int32_t i = 0; i < length; ++i) {
        const char16_t unit = text.charAt(i);
        if (unit == u'\n') {
            open = -1;
            continue;
        }
        if (unit != u'\'' && unit != u'\u2019') {
            continue;
        }
        if (open < 0) {
            // don't, it's: an apostrophe, not an opening quote
            if (!wordAt(i - 1)) {
                open = i;
            }
        } else if (!(wordAt(i - 1) && wordAt(i + 1))) {
            into.push_back({open, i + 1});
            open = -1;
        }
    }
}

}  // namespace

std::vector<UTF16Interval> buildProtectedIntervals(const icu::UnicodeString& text,
                                                   const std::vector<std::string>& protectedTerms) {
    std::vector<UTF16Interval> found;
    addBracketPairs(text, u'「', u'」', found);
    addBracketPairs(text, u'『', u'』', found);
    addDoubleQuotes(text, found);
    addSingleQuotes(text, found);
    if (!protectedTerms.empty()) {
        TermTrie(protectedTerms).collectMatches(text, found);
    }
    std::sort(found.begin(), found.end(), [](const UTF16Interval& a, const UTF16Interval& b) {
        return a.start != b.start ? a.start < b.start : a.end < b.end;
    });
    std::vector<UTF16Interval> merged;
    merged.reserve(found.size());
    for (const UTF16Interval& interval : found) {
        if (!merged.empty() && interval.start <= merged.back().end) {
            merged.back().end = std::max(merged.back().end, interval.end);
        } else {
            merged.push_back(interval);
        }
    }
    return merged;
}

}  // namespace LocalPromptBuilder
}  // namespace nupo
