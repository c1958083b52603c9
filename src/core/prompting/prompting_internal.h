#pragma once
// Small text helpers shared by the prompt, chunking and output-check code. Not public API.

#include <algorithm>
#include <cstdint>
#include <string_view>

#include <unicode/utf8.h>

#include "core/text/text.h"

namespace nupo::LocalPromptBuilder::detail {

// The first scalar of a UTF-8 text (U+FFFD for an ill-formed start, 0 for the empty text).
inline char32_t firstScalar(std::string_view text) {
    if (text.empty()) return 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(std::min<std::size_t>(text.size(), 4));
    int32_t i = 0;
    UChar32 c = 0;
    U8_NEXT_OR_FFFD(bytes, i, length, c);
    return static_cast<char32_t>(c);
}

// A character counts as white space when its first scalar does (so "\r\n" and a space with a
// combining mark on it are white space too).
inline bool isWhitespaceCharacter(std::string_view character) {
    return !character.empty() &&
           text::isMember(firstScalar(character), text::CharSet::whitespaceAndNewlines);
}

inline bool isCharacterBoundary(std::string_view text, std::size_t offset) {
    if (offset == 0 || offset >= text.size()) return true;
    const auto boundaries = text::characterBoundaries(text);
    return std::binary_search(boundaries.begin(), boundaries.end(), offset);
}

// Prefix and suffix tests that respect characters: «"» does not start «"́…» (a quote carrying
// a combining accent is another character).
inline bool startsWithText(std::string_view text, std::string_view prefix) {
    return text.starts_with(prefix) && isCharacterBoundary(text, prefix.size());
}

inline bool endsWithText(std::string_view text, std::string_view suffix) {
    return text.ends_with(suffix) && isCharacterBoundary(text, text.size() - suffix.size());
}

}  // namespace nupo::LocalPromptBuilder::detail
