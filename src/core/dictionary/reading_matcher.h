#pragma once
// Matches kana aliases against stretches of text that sound the same: words from a
// JapaneseTokenizer, their readings joined across inline separators, compared with each alias's
// exact reading (tier 2) and, for aliases of four characters or more, its relaxed one (tier 1).

#include <vector>

#include "core/dictionary/japanese_tokenizer.h"
#include "core/dictionary/replacement_engine.h"

namespace nupo::replacement {

struct ReadingMatcher {
    // Appends reading candidates for `sources` (entries that qualify for reading rules). Words
    // containing kanji match only with allowKanjiReadingMatch, an alias of three characters or
    // more and no ideograph directly before or after the span.
    static void appendCandidates(const TextLayout& layout, const std::vector<ReadingSource>& sources,
                                 bool allowKanjiReadingMatch, const JapaneseTokenizer& tokenizer,
                                 std::vector<UnifiedCandidate>& out);

    // The same, trying every rule on every span with plain comparisons; for cross-checking.
    static void appendCandidatesNaively(const TextLayout& layout, const std::vector<ReadingSource>& sources,
                                        bool allowKanjiReadingMatch, const JapaneseTokenizer& tokenizer,
                                        std::vector<UnifiedCandidate>& out);
};

}  // namespace nupo::replacement
