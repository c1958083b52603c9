#pragma once
// JapaneseTokenizer over MeCab with an IPADIC-format dictionary.

#include <future>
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

// A MecabTokenizer that loads its dictionary on a thread of its own from construction on, so
// that the program can start it at launch without waiting. The first tokenize() before the load
// has finished waits for it.
class BackgroundMecabTokenizer final : public JapaneseTokenizer {
public:
    explicit BackgroundMecabTokenizer(
        std::string dictionaryDirectory = MecabTokenizer::defaultDictionaryDirectory());
    // Waits for a load still under way.
    ~BackgroundMecabTokenizer() override;

    bool isLoaded() const;
    // Waits for the load; whether the dictionary could be loaded.
    bool isAvailable() const;
    std::vector<JapaneseToken> tokenize(std::string_view text) const override;

private:
    std::shared_future<std::shared_ptr<const MecabTokenizer>> loaded_;
};

}  // namespace nupo
