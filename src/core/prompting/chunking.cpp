#include "core/prompting/chunking.h"

#include <algorithm>

#include "core/prompting/prompting_internal.h"
#include "core/text/text.h"

namespace nupo::LocalPromptBuilder {

namespace {

using detail::isWhitespaceCharacter;

bool isFullWidthSentenceEnd(std::string_view character) {
    return character == "。" || character == "！" || character == "？";
}

bool isAsciiSentenceEnd(std::string_view character) {
    return character == "." || character == "!" || character == "?";
}

}  // namespace

std::optional<std::size_t> findPreferredBreak(std::span<const std::string_view> window,
                                              std::optional<std::string_view> nextCharAfterWindow) {
    const std::size_t n = window.size();
    if (n == 0) return std::nullopt;
    // Breaks this close to the start would leave a tiny chunk.
    const std::size_t minLineOrSpace = n < 3 ? 1 : n / 3;
    const std::size_t minSentenceEnd = n < 4 ? 1 : n / 4;

    for (std::size_t i = n; i-- > 0;) {
        if (window[i] != "\n") continue;
        if (i >= minLineOrSpace) return i + 1;
        break;  // only the last line feed is considered
    }

    for (std::size_t i = n; i-- > 0;) {
        const std::string_view character = window[i];
        bool isEnd = isFullWidthSentenceEnd(character);
        if (!isEnd && isAsciiSentenceEnd(character)) {
            // «v1.2» or «file.txt» is not a sentence end; the end of the text is.
            const std::optional<std::string_view> following =
                i + 1 < n ? std::optional<std::string_view>(window[i + 1]) : nextCharAfterWindow;
            isEnd = !following.has_value() || isWhitespaceCharacter(*following);
        }
        if (isEnd && i + 1 >= minSentenceEnd) return i + 1;
    }

    for (std::size_t i = n; i-- > 0;) {
        if (!isWhitespaceCharacter(window[i])) continue;
        if (i < minLineOrSpace) return std::nullopt;
        return i + 1;
    }
    return std::nullopt;
}

std::vector<std::string> splitIntoChunks(std::string_view text, int maxCharacters) {
    std::vector<std::string> chunks;
    const std::string_view trimmedText = text::trimView(text);
    if (trimmedText.empty()) return chunks;
    const std::size_t chunkLimit = static_cast<std::size_t>(std::max(maxCharacters, 1));

    const std::vector<std::size_t> boundaries = text::characterBoundaries(trimmedText);
    const std::size_t count = boundaries.size() - 1;
    if (count <= chunkLimit) {
        chunks.emplace_back(trimmedText);
        return chunks;
    }
    std::vector<std::string_view> characters;
    characters.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        characters.push_back(trimmedText.substr(boundaries[k], boundaries[k + 1] - boundaries[k]));
    }
    const auto appendTrimmed = [&](std::size_t from, std::size_t to) {
        const std::string_view piece =
            text::trimView(trimmedText.substr(boundaries[from], boundaries[to] - boundaries[from]));
        if (!piece.empty()) chunks.emplace_back(piece);
    };

    std::size_t position = 0;
    while (count - position > chunkLimit) {
        const std::span<const std::string_view> window(characters.data() + position, chunkLimit);
        const std::size_t cut =
            findPreferredBreak(window, characters[position + chunkLimit]).value_or(chunkLimit);
        appendTrimmed(position, position + cut);
        position += cut;
        while (position < count && isWhitespaceCharacter(characters[position])) ++position;
    }
    if (position < count) appendTrimmed(position, count);
    return chunks;
}

}  // namespace nupo::LocalPromptBuilder
