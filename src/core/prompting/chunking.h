#pragma once
// Long transcripts go to the language model in pieces of a size it handles well, cut at line
// breaks, sentence ends or spaces where possible.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nupo::LocalPromptBuilder {

// The chunk size, in characters, that the polisher passes to splitIntoChunks.
inline constexpr int defaultMaxChunkCharacters = 550;

// The trimmed text cut into trimmed, non-empty chunks of at most `maxCharacters` characters
// (at least 1). Empty for a text of white space only.
std::vector<std::string> splitIntoChunks(std::string_view text, int maxCharacters);

// Where to cut a window of characters, as the number of characters that go before the cut, or
// nullopt when there is no good place (the caller then cuts at the window's end).
// `nextCharAfterWindow` is the character right after the window, nullopt at the end of the text.
// Tried in order: the last line feed, the last sentence end (。！？ anywhere; . ! ? only before
// white space), the last white space, each only when it lies far enough into the window.
std::optional<std::size_t> findPreferredBreak(std::span<const std::string_view> window,
                                              std::optional<std::string_view> nextCharAfterWindow);

}  // namespace nupo::LocalPromptBuilder
