#pragma once
// Spans that filler removal must leave alone (quoted text and the user's terms), and the
// bookkeeping that keeps them valid while deletions shrink the text.

#include <cstdint>
#include <string>
#include <vector>

#include <unicode/unistr.h>

#include "core/prompting/term_trie.h"

namespace nupo {

// Protected intervals of one removal run. Computed once on the input text; deletions are
// recorded instead of recomputing. Settling is lazy: intervals past every deletion so far are
// stored in input coordinates and read minus `pendingShift`, so each one is rewritten at most
// once per deletion and the whole run stays linear.
struct ProtectedIntervalTracker {
    // Sorted by start, disjoint.
    std::vector<UTF16Interval> intervals;
    // The first `settledCount` intervals are in the coordinates of the current text.
    std::size_t settledCount = 0;
    // UTF-16 length deleted so far.
    int32_t pendingShift = 0;

    // Whether [start, end) of the current text overlaps a protected interval.
    bool overlaps(int32_t start, int32_t end) const;
    // [start, end) of the current text (before the deletion) has been deleted. The span must
    // not overlap a protected interval.
    void recordDeletion(int32_t start, int32_t end);

    bool operator==(const ProtectedIntervalTracker&) const = default;
};

namespace LocalPromptBuilder {

// Protected spans of `text`, sorted and merged: 「…」 and 『…』 pairs, straight double quotes,
// single quotes (' and ’, apostrophes inside words excepted) and every occurrence of a
// protected term. Quotes do not span line feeds.
std::vector<UTF16Interval> buildProtectedIntervals(const icu::UnicodeString& text,
                                                   const std::vector<std::string>& protectedTerms);

}  // namespace LocalPromptBuilder

}  // namespace nupo
