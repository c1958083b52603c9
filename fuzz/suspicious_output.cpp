// The plausibility test answers for any pair of texts, in both modes.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/prompting/local_prompt_builder.h"
#include "core/text/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The first line feed (if any) separates the sent text from the model's answer.
    const std::size_t split = input.find('\n');
    const std::string_view original = split == std::string_view::npos ? input : input.substr(0, split);
    const std::string_view output = split == std::string_view::npos ? input : input.substr(split + 1);

    const bool cleanup = nupo::LocalPromptBuilder::isSuspiciousOutput(output, original, false);
    const bool translation = nupo::LocalPromptBuilder::isSuspiciousOutput(output, original, true);
    // An empty answer is always rejected.
    if (nupo::text::trimView(output).empty() && !(cleanup && translation)) __builtin_trap();
    return 0;
}
