#pragma once
// Small text helpers shared by the prompt, chunking and output-check code. Not public API.

#include <string_view>

#include "core/text/text.h"

namespace nupo::LocalPromptBuilder::detail {

// A character counts as white space when all its scalars are white space ("\r\n" is; a space
// carrying a combining mark is not, so skipping white space never drops the mark).
inline bool isWhitespaceCharacter(std::string_view character) {
    return !character.empty() && text::trimView(character).empty();
}

// Prefix and suffix tests that respect characters: «"» does not start «"́…» (a quote carrying
// a combining accent is another character).
inline bool startsWithText(std::string_view text, std::string_view prefix) {
    return text.starts_with(prefix) && text::isCharacterBoundary(text, prefix.size());
}

inline bool endsWithText(std::string_view text, std::string_view suffix) {
    return text.ends_with(suffix) && text::isCharacterBoundary(text, text.size() - suffix.size());
}

}  // namespace nupo::LocalPromptBuilder::detail
