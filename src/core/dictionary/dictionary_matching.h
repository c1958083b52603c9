#pragma once
// Pure operations over parsed entries. DictionaryStore inherits them, so callers write
// DictionaryStore::applyLocalReplacementsWithReport(...). None takes a lock or touches a file.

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
    TextSet appliedTerms;  // every term written at least once

    bool operator==(const ReplacementReport&) const = default;
};

struct DictionaryMatching {
    // Terms, then (for Japanese) the katakana form of each pure-kana alias; each text once.
    static std::vector<std::string> speechRecognitionHints(const std::vector<DictionaryEntry>& entries,
                                                           bool isJapanese);
    // The terms in entry order, each at its first occurrence.
    static std::vector<std::string> uniqueTerms(const std::vector<DictionaryEntry>& entries);
    // What local cleanup must leave intact: uniqueTerms, then every alias in entry order
    // (the two lists are not de-duplicated against each other).
    static std::vector<std::string> protectedTerms(const std::vector<DictionaryEntry>& entries);
    // Entries whose term contains no Japanese script.
    static std::vector<DictionaryEntry> englishSafeEntries(const std::vector<DictionaryEntry>& entries);
    // Up to maxCount entries, those mentioned in sourceText (ignoring case) first: alias entries
    // found by alias or term, plain entries found by term, then the other alias entries, then
    // the other plain entries.
    static std::vector<DictionaryEntry> selectPromptEntries(std::string_view sourceText,
                                                            const std::vector<DictionaryEntry>& entries,
                                                            int maxCount);

    // Rewrites every occurrence of an alias with its term. The users' own terms and
    // additionalProtectedTerms are never broken by a shorter or equally long match; longer
    // matches win, then protected spans over literal aliases over reading matches, then the
    // earlier span, then the earlier entry; no two rewrites overlap and nothing chains.
    // Reading matches come from `tokenizer`; nullptr means literal matches only.
    static ReplacementReport applyLocalReplacementsWithReport(std::string_view text,
                                                              const std::vector<DictionaryEntry>& entries,
                                                              bool allowKanjiReadingMatch,
                                                              const TextSet& additionalProtectedTerms,
                                                              const JapaneseTokenizer* tokenizer);
};

}  // namespace nupo
