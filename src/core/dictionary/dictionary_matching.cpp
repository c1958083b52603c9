#include "core/dictionary/dictionary_matching.h"

#include <algorithm>

#include "core/dictionary/japanese_tokenizer.h"
#include "core/dictionary/replacement_engine.h"

namespace nupo {

std::vector<std::string> DictionaryMatching::speechRecognitionHints(
    const std::vector<DictionaryEntry>& entries, bool isJapanese) {
    std::vector<std::string> hints;
    TextSet emitted;
    auto emit = [&](const std::string& hint) {
        if (!hint.empty() && emitted.insert(hint).second) hints.push_back(hint);
    };
    for (const DictionaryEntry& e : entries) {
        emit(e.term);
        if (isJapanese && e.alias && text::isPureJapaneseKana(*e.alias))
            emit(text::hiraganaToKatakana(*e.alias));
    }
    return hints;
}

std::vector<std::string> DictionaryMatching::uniqueTerms(const std::vector<DictionaryEntry>& entries) {
    std::vector<std::string> terms;
    TextSet seen;
    for (const DictionaryEntry& e : entries)
        if (seen.insert(e.term).second) terms.push_back(e.term);
    return terms;
}

std::vector<std::string> DictionaryMatching::protectedTerms(const std::vector<DictionaryEntry>& entries) {
    std::vector<std::string> terms = uniqueTerms(entries);
    for (const DictionaryEntry& e : entries)
        if (e.alias) terms.push_back(*e.alias);
    return terms;
}

std::vector<DictionaryEntry> DictionaryMatching::englishSafeEntries(
    const std::vector<DictionaryEntry>& entries) {
    std::vector<DictionaryEntry> safe;
    for (const DictionaryEntry& e : entries)
        if (!text::containsJapaneseScript(e.term)) safe.push_back(e);
    return safe;
}

std::vector<DictionaryEntry> DictionaryMatching::selectPromptEntries(
    std::string_view sourceText, const std::vector<DictionaryEntry>& entries, int maxCount) {
    if (maxCount <= 0 || entries.empty()) return {};
    const text::NormalizedText source(text::lowercased(sourceText));
    // An empty needle mentions nothing.
    auto mentions = [&](const std::string& needle) {
        return !needle.empty() && source.find(text::lowercased(needle)).has_value();
    };
    std::vector<const DictionaryEntry*> groups[4];  // A, C, B, D
    for (const DictionaryEntry& e : entries) {
        if (e.alias && !e.alias->empty())
            groups[(mentions(*e.alias) || mentions(e.term)) ? 0 : 2].push_back(&e);
        else
            groups[mentions(e.term) ? 1 : 3].push_back(&e);
    }
    std::vector<DictionaryEntry> selected;
    const auto limit = static_cast<std::size_t>(maxCount);
    for (const auto& group : groups)
        for (const DictionaryEntry* e : group) {
            if (selected.size() == limit) return selected;
            selected.push_back(*e);
        }
    return selected;
}

ReplacementReport DictionaryMatching::applyLocalReplacementsWithReport(
    std::string_view text, const std::vector<DictionaryEntry>& entries, bool allowKanjiReadingMatch,
    const TextSet& additionalProtectedTerms, const JapaneseTokenizer* tokenizer) {
    return replacement::applyLocalReplacements(text, entries, allowKanjiReadingMatch,
                                               additionalProtectedTerms, tokenizer);
}

}  // namespace nupo
