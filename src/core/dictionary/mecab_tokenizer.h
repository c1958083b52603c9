#pragma once
// JapaneseTokenizer over MeCab with an IPADIC-format dictionary.

#include <memory>
#include <mutex>
#include <string>

#include "core/dictionary/japanese_tokenizer.h"

namespace MeCab {
class Model;
class Tagger;
}  // namespace MeCab

namespace nupo {

class MecabTokenizer final : public JapaneseTokenizer {
public:
    // The folder of the IPADIC build (NUPO_MECAB_DICDIR, by default /var/lib/mecab/dic/ipadic-utf8).
    static std::string defaultDictionaryDirectory();

    // Loads the dictionary at `dictionaryDirectory`. Never throws: when MeCab cannot load it,
    // isAvailable() is false and tokenize() yields nothing.
    explicit MecabTokenizer(const std::string& dictionaryDirectory = defaultDictionaryDirectory());
    ~MecabTokenizer() override;
    MecabTokenizer(const MecabTokenizer&) = delete;
    MecabTokenizer& operator=(const MecabTokenizer&) = delete;

    bool isAvailable() const noexcept { return tagger_ != nullptr; }

    // Words with their IPADIC readings (katakana); unknown words have none. Symbols and white
    // space (part of speech 記号) are not words, so they separate the words around them. A
    // prolonged mark that IPADIC splits off a word is kept with that word.
    std::vector<JapaneseToken> tokenize(std::string_view text) const override;

private:
    std::unique_ptr<MeCab::Model> model_;
    std::unique_ptr<MeCab::Tagger> tagger_;
    // One tagger serves every caller; parsing is serialised because MeCab taggers keep state.
    mutable std::mutex mutex_;
};

}  // namespace nupo
