#pragma once
// Defences against what a small language model does to an answer: packaging around a good
// answer is stripped, and an answer that refuses, rewrites or loses the dictation is rejected.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace nupo::LocalPromptBuilder {

// Strips transcript tags, a code fence, one leading label and enclosing quotes that the model
// put around its answer. `originalInput` is the text that was sent (transcript or chunk):
// a label or quote pair that the sent text itself carries is kept. May return the empty text.
std::string cleanModelOutput(std::string_view output, std::string_view originalInput);

// True when the (cleaned) model output must be thrown away. `original` is the text that was
// sent; `isTranslation` is true for Japanese-to-English translation, false for English cleanup.
bool isSuspiciousOutput(std::string_view output, std::string_view original, bool isTranslation);

// ---- Measures used by the suspicion test ----------------------------------------------------

// Scalars in the kana and CJK ideograph blocks (a narrower set than containsJapaneseScript).
std::size_t countJapaneseScriptScalars(std::string_view text);
// Scalars A–Z and a–z.
std::size_t countASCIILatinLetters(std::string_view text);
// At least 70% of the letter scalars are ASCII letters; false when there are no letters.
bool isMostlyLatin(std::string_view text);
// Every match of \d+(?:[.,]\d+)* (any Unicode decimal digit), in order, as written.
std::vector<std::string> extractNumericTokens(std::string_view text);
// Count of each English negation word in the lowercased text (’ read as ').
std::map<std::string, int> negationFrequencyMap(std::string_view text);
// Every run of [a-z0-9'] in the lowercased text (’ read as '), in order.
std::vector<std::string> extractOrderWords(std::string_view text);
// Length of the longest common subsequence of two word lists (exact word equality).
std::size_t longestCommonSubsequenceLength(const std::vector<std::string>& a,
                                           const std::vector<std::string>& b);

}  // namespace nupo::LocalPromptBuilder
