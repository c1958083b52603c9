#pragma once
// Pure operations over parsed entries. DictionaryStore inherits them, so callers write
// DictionaryStore::applyLocalReplacementsWithReport(...).

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/dictionary/dictionary_entry.h"
#include "core/text/text.h"

namespace nupo {

class JapaneseTokenizer;

// Set of texts under canonical equality.
using TextSet = std::unordered_set<std::string, text::CanonicalHash, text::CanonicalEqual>;

struct ReplacementReport {
    std::string text;
    TextSet appliedTerms;
};

struct DictionaryMatching {
    static std::vector<std::string> speechRecognitionHints(const std::vector<DictionaryEntry>& entries,
                                                           bool isJapanese);
    static std::vector<std::string> uniqueTerms(const std::vector<DictionaryEntry>& entries);
    static std::vector<DictionaryEntry> englishSafeEntries(const std::vector<DictionaryEntry>& entries);
    static std::vector<DictionaryEntry> selectPromptEntries(std::string_view sourceText,
                                                            const std::vector<DictionaryEntry>& entries,
                                                            int maxCount);
    static ReplacementReport applyLocalReplacementsWithReport(std::string_view text,
                                                              const std::vector<DictionaryEntry>& entries,
                                                              bool allowKanjiReadingMatch,
                                                              const TextSet& additionalProtectedTerms);
};

}  // namespace nupo
