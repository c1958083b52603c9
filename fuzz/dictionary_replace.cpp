// Fuzzes local replacement. Input: a flags byte, then lines: the first is the text, lines
// starting with "!" are extra protected terms, the others dictionary lines ("alias => term" or a
// plain term). The one-pass engine must agree with the direct rendering of the rules.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/dictionary/dictionary_matching.h"
#include "core/dictionary/japanese_tokenizer.h"
#include "core/dictionary/mecab_tokenizer.h"
#include "core/dictionary/replacement_engine.h"
#include "core/text/text.h"

namespace {

// Cuts the text at pseudo-random UTF-16 offsets (inside characters and surrogate pairs too)
// and hands out readings drawn from the dictionary's aliases.
class ChoppyTokenizer : public nupo::JapaneseTokenizer {
public:
    ChoppyTokenizer(std::uint32_t seed, std::vector<std::string> readings)
        : seed_(seed), readings_(std::move(readings)) {}

    std::vector<nupo::JapaneseToken> tokenize(std::string_view text) const override {
        const std::size_t units = nupo::text::toUtf16(text).size();
        std::uint32_t state = seed_ | 1;
        auto next = [&] {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            return state;
        };
        std::vector<nupo::JapaneseToken> tokens;
        for (std::size_t at = 0; at < units + 2;) {
            const std::size_t length = next() % 5;
            std::optional<std::string> reading;
            if (!readings_.empty() && next() % 3 != 0) reading = readings_[next() % readings_.size()];
            tokens.push_back({at, length, reading});
            at += 1 + next() % 4;
        }
        return tokens;
    }

private:
    std::uint32_t seed_;
    std::vector<std::string> readings_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > 4096) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (!nupo::text::isValidUtf8(input)) return 0;
    const std::uint8_t flags = data[0];
    const bool allowKanji = flags & 1;

    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start <= input.size();) {
        const std::size_t end = std::min(input.find('\n', start), input.size());
        lines.push_back(input.substr(start, end - start));
        start = end + 1;
    }
    const std::string text(lines.front());
    std::vector<nupo::DictionaryEntry> entries;
    nupo::TextSet protectedTerms;
    std::vector<std::string> readings;
    for (std::size_t k = 1; k < lines.size(); ++k) {
        const std::string_view line = lines[k];
        if (!line.empty() && line[0] == '!') {
            protectedTerms.insert(std::string(line.substr(1)));
            continue;
        }
        const std::size_t arrow = line.find("=>");
        if (arrow == std::string_view::npos) {
            entries.push_back({std::string(line), std::nullopt});
        } else {
            entries.push_back({std::string(line.substr(arrow + 2)), std::string(line.substr(0, arrow))});
            readings.push_back(std::string(line.substr(0, arrow)));
        }
    }

    const ChoppyTokenizer choppy(
        static_cast<std::uint32_t>(flags) * 2654435761u + static_cast<std::uint32_t>(size), readings);
    static const nupo::MecabTokenizer mecab;
    const nupo::JapaneseTokenizer* tokenizer = nullptr;
    switch ((flags >> 1) & 3) {
        case 1: tokenizer = &choppy; break;
        case 2: tokenizer = &mecab; break;
        case 3: tokenizer = &choppy; break;
        default: break;
    }

    const nupo::ReplacementReport fast =
        nupo::replacement::applyLocalReplacements(text, entries, allowKanji, protectedTerms, tokenizer);
    const nupo::ReplacementReport naive = nupo::replacement::applyLocalReplacementsNaively(
        text, entries, allowKanji, protectedTerms, tokenizer);
    if (fast.text != naive.text || fast.appliedTerms != naive.appliedTerms) std::abort();
    if (!nupo::text::isValidUtf8(fast.text)) std::abort();
    for (const std::string& term : fast.appliedTerms)
        if (fast.text.find(term) == std::string::npos) std::abort();
    return 0;
}
