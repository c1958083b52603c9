#pragma once
// The local replacement engine behind DictionaryMatching::applyLocalReplacementsWithReport:
// candidates from protected terms, literal aliases and readings compete for spans of the text;
// the longest, then strongest, then earliest, then first-listed wins, and no two overlap.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/dictionary/dictionary_entry.h"
#include "core/dictionary/dictionary_matching.h"
#include "core/text/text.h"

namespace nupo {

class JapaneseTokenizer;

namespace replacement {

enum Tier : int { relaxedReading = 1, exactReading = 2, literalAlias = 3, protectedSpan = 4 };

// One possible rewrite or protection of a span of the input text.
struct UnifiedCandidate {
    text::ByteRange range;       // UTF-8 byte offsets in the input text
    std::size_t spanLength = 0;  // in characters
    int tier = 0;
    int orderIndex = -1;                       // entry index; -1 for protected spans
    const std::string* replacement = nullptr;  // the term to write; null for protected spans
};

// Character geometry of one text, computed once and shared by the boundary checks and the
// reading matcher.
class TextLayout {
public:
    explicit TextLayout(std::string_view text);
    // With the character boundaries already known (NormalizedText computes them too).
    TextLayout(std::string_view text, std::vector<std::size_t> characterBoundaries);

    std::string_view text() const noexcept { return text_; }
    bool isCharacterBoundary(std::size_t byte) const noexcept;
    // Number of characters before `byte`, which must be a character boundary.
    std::size_t characterIndex(std::size_t byte) const noexcept { return clusterOfByte_[byte]; }
    // The character that ends at or contains byte - 1; empty at the start.
    std::string_view characterBefore(std::size_t byte) const noexcept;
    // The character that starts at or contains `byte`; empty at the end.
    std::string_view characterAfter(std::size_t byte) const noexcept;
    const text::Utf16OffsetMap& utf16() const;

private:
    std::string_view text_;
    std::vector<std::size_t> bounds_;
    std::vector<std::uint32_t> clusterOfByte_;  // size text + 1
    mutable std::unique_ptr<text::Utf16OffsetMap> utf16_;
};

// An entry handed to the reading matcher, with its index in the caller's list.
struct ReadingSource {
    int orderIndex = 0;
    const DictionaryEntry* entry = nullptr;
};

// Entries whose alias may match by reading: alias of more than one character, pure kana, and
// a non-empty term.
bool qualifiesForReading(const DictionaryEntry& entry);

// Sorts, selects and assembles. Candidates keep their insertion order among equals.
ReplacementReport resolveCandidates(std::string_view text, std::vector<UnifiedCandidate>& candidates);

// The engine: one pass over the text for all needles at once.
ReplacementReport applyLocalReplacements(std::string_view text, const std::vector<DictionaryEntry>& entries,
                                         bool allowKanjiReadingMatch, const TextSet& additionalProtectedTerms,
                                         const JapaneseTokenizer* tokenizer);

// A direct, slow rendering of the same rules (one search per needle, every rule tried on every
// span), kept to check the engine against in tests, benchmarks and the fuzzer.
ReplacementReport applyLocalReplacementsNaively(std::string_view text,
                                                const std::vector<DictionaryEntry>& entries,
                                                bool allowKanjiReadingMatch,
                                                const TextSet& additionalProtectedTerms,
                                                const JapaneseTokenizer* tokenizer);

}  // namespace replacement
}  // namespace nupo
