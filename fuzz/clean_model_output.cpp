// Any model answer, against any sent text, cleans to some text without crashing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/prompting/local_prompt_builder.h"
#include "core/text/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The first line feed (if any) separates the sent text from the answer.
    const std::size_t split = input.find('\n');
    const std::string_view sent =
        split == std::string_view::npos ? std::string_view() : input.substr(0, split);
    const std::string_view answer = split == std::string_view::npos ? input : input.substr(split + 1);

    const std::string cleaned = nupo::LocalPromptBuilder::cleanModelOutput(answer, sent);
    // Cleaning only takes away: the result is trimmed and never longer than the answer.
    if (cleaned.size() > answer.size()) __builtin_trap();
    if (nupo::text::isValidUtf8(answer) && !nupo::text::isValidUtf8(cleaned)) __builtin_trap();
    if (nupo::text::isValidUtf8(answer) && cleaned != nupo::text::trim(cleaned)) __builtin_trap();
    return 0;
}
