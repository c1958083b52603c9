// removeObviousFillers must give a result for any input: no crash, no hang, valid UTF-8 out of
// valid UTF-8 in, never longer than the trimmed input.
//
// Input: one flag byte (bit 0: English, bit 1: protected terms), then the text; with protected
// terms, NUL bytes separate the text from the terms that follow it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/prompting/filler_removal.h"
#include "core/text/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const bool isEnglish = (data[0] & 1) != 0;
    const bool withTerms = (data[0] & 2) != 0;
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);

    std::string_view text = rest;
    std::vector<std::string> terms;
    if (withTerms) {
        std::size_t cut = rest.find('\0');
        text = rest.substr(0, cut);
        while (cut != std::string_view::npos) {
            rest.remove_prefix(cut + 1);
            cut = rest.find('\0');
            terms.emplace_back(rest.substr(0, cut));
        }
    }

    const std::string result = nupo::LocalPromptBuilder::removeObviousFillers(text, isEnglish, terms);
    (void)nupo::LocalPromptBuilder::normalizedCoreCharacters(text);

    if (nupo::text::isValidUtf8(text)) {
        if (!nupo::text::isValidUtf8(result)) {
            std::abort();
        }
        const std::string_view trimmed = nupo::text::trimView(text);
        if (nupo::text::toUtf16(result).size() > nupo::text::toUtf16(trimmed).size()) {
            std::abort();
        }
        if (result.empty() != trimmed.empty()) {
            std::abort();
        }
    }
    return 0;
}
