#pragma once
// Tokenizers with scripted words, so matcher tests say exactly which words the analyser found.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/dictionary/dictionary_entry.h"
#include "core/dictionary/japanese_tokenizer.h"
#include "core/text/text.h"

namespace nupo::testing {

struct Word {
    std::string surface;
    std::optional<std::string> reading;
};

// Finds each word's surface in the text, in order, and reports it with its reading.
class ScriptedTokenizer : public JapaneseTokenizer {
public:
    explicit ScriptedTokenizer(std::vector<Word> words) : words_(std::move(words)) {}

    std::vector<JapaneseToken> tokenize(std::string_view textValue) const override {
        std::vector<JapaneseToken> tokens;
        const text::Utf16OffsetMap units(textValue);
        std::size_t from = 0;
        for (const Word& w : words_) {
            const std::size_t at = textValue.find(w.surface, from);
            if (at == std::string_view::npos) continue;
            const std::size_t a = units.utf16Offset(at);
            const std::size_t b = units.utf16Offset(at + w.surface.size());
            tokens.push_back({a, b - a, w.reading});
            from = at + w.surface.size();
        }
        return tokens;
    }

private:
    std::vector<Word> words_;
};

// Reports exactly the tokens it was given, however odd.
class RawTokenizer : public JapaneseTokenizer {
public:
    explicit RawTokenizer(std::vector<JapaneseToken> tokens) : tokens_(std::move(tokens)) {}
    std::vector<JapaneseToken> tokenize(std::string_view) const override { return tokens_; }

private:
    std::vector<JapaneseToken> tokens_;
};

inline DictionaryEntry aliasEntry(std::string alias, std::string term) {
    return {std::move(term), std::move(alias)};
}
inline DictionaryEntry plainEntry(std::string term) { return {std::move(term), std::nullopt}; }

}  // namespace nupo::testing
