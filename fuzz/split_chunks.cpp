// Chunking any text gives non-empty, trimmed chunks within the limit that keep all its text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/prompting/local_prompt_builder.h"
#include "core/text/text.h"

namespace {

// The text with every white-space scalar removed: chunking may drop only those.
std::string withoutWhiteSpace(std::string_view text) {
    std::u32string kept;
    for (const char32_t scalar : nupo::text::toScalars(text)) {
        if (!nupo::text::isMember(scalar, nupo::text::CharSet::whitespaceAndNewlines)) kept.push_back(scalar);
    }
    return nupo::text::fromScalars(kept);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte picks the limit, including the degenerate ones (0 and below).
    const int limit = static_cast<int>(static_cast<int8_t>(data[0]));
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

    const auto chunks = nupo::LocalPromptBuilder::splitIntoChunks(input, limit);
    if (!nupo::text::isValidUtf8(input)) return 0;

    const std::size_t chunkLimit = static_cast<std::size_t>(limit < 1 ? 1 : limit);
    std::string joined;
    for (const std::string& chunk : chunks) {
        if (chunk.empty() || chunk != nupo::text::trim(chunk)) __builtin_trap();
        if (nupo::text::characterCount(chunk) > chunkLimit) __builtin_trap();
        joined += chunk;
    }
    if (withoutWhiteSpace(joined) != withoutWhiteSpace(input)) __builtin_trap();
    return 0;
}
