#pragma once
// Local removal of spoken fillers (えーと, あのー, um, uh …) without the language model. Text the
// speaker quoted and the user's dictionary terms are never touched.

#include <concepts>
#include <ranges>
#include <string>
#include <string_view>
#include <vector>

namespace nupo::LocalPromptBuilder {

// The characters (extended grapheme clusters) of the lowercased text, in order, leaving out
// every character whose scalars are all white space, line breaks, punctuation or symbols.
// Callers count or compare the result: an empty vector means "nothing meaningful is left".
// Each element is one character in UTF-8.
std::vector<std::string> normalizedCoreCharacters(std::string_view text);

// Removes obvious fillers and tidies the punctuation and spaces around each removed one.
// `protectedTerms` (the dictionary's terms and aliases) and quoted or bracketed text are kept
// as they are. Returns the trimmed input unchanged when nothing meaningful would remain, and
// the empty text for a text of white space only. Pure; safe from any thread. Expects UTF-8
// (ill-formed sequences are read as U+FFFD).
std::string removeObviousFillers(std::string_view text, bool isEnglish,
                                 const std::vector<std::string>& protectedTerms = {});

// Same for any other collection of texts (e.g. a TextSet of applied terms).
template <typename Terms>
    requires std::ranges::input_range<const Terms&> &&
        std::convertible_to<std::ranges::range_reference_t<const Terms&>, std::string_view>
            std::string removeObviousFillers(std::string_view text, bool isEnglish,
                                             const Terms& protectedTerms) {
        std::vector<std::string> terms;
        for (const auto& term : protectedTerms) {
            terms.emplace_back(std::string_view(term));
        }
        return removeObviousFillers(text, isEnglish, terms);
    }

}  // namespace nupo::LocalPromptBuilder
