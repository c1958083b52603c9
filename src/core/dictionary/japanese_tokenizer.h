#pragma once
// Splits Japanese text into words with their readings. The reading matcher only relies on this
// interface, so tests inject the words they need and the program uses MeCab.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nupo {

struct JapaneseToken {
    // The word's span in UTF-16 code units of the tokenized text.
    std::size_t utf16Start = 0;
    std::size_t utf16Length = 0;
    // The word's reading in kana (katakana or hiragana), absent when the analyser has none.
    std::optional<std::string> reading;

    bool operator==(const JapaneseToken&) const = default;
};

class JapaneseTokenizer {
public:
    virtual ~JapaneseTokenizer() = default;
    // The words of `text` (UTF-8) in text order. Never throws: an analyser that cannot run
    // yields no words. Must be safe to call from several threads at once.
    virtual std::vector<JapaneseToken> tokenize(std::string_view text) const = 0;
};

}  // namespace nupo
