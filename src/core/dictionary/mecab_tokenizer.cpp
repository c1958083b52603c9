#include "core/dictionary/mecab_tokenizer.h"

#include <chrono>

#include <mecab.h>

#include <string_view>
#include <vector>

#include "core/text/text.h"

#ifndef NUPO_MECAB_DICDIR
#define NUPO_MECAB_DICDIR "/var/lib/mecab/dic/ipadic-utf8"
#endif

namespace nupo {

namespace {

// The `index`-th comma-separated field of an IPADIC feature string, or empty.
std::string_view featureField(std::string_view feature, std::size_t index) {
    std::size_t start = 0;
    for (std::size_t k = 0; k < index; ++k) {
        const std::size_t comma = feature.find(',', start);
        if (comma == std::string_view::npos) return {};
        start = comma + 1;
    }
    const std::size_t end = feature.find(',', start);
    return feature.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

bool isProlongedMarkRun(std::string_view surface) {
    constexpr std::string_view mark = "\u30FC";
    if (surface.empty() || surface.size() % mark.size() != 0) return false;
    for (std::size_t i = 0; i < surface.size(); i += mark.size())
        if (surface.substr(i, mark.size()) != mark) return false;
    return true;
}

}  // namespace

std::string MecabTokenizer::defaultDictionaryDirectory() { return NUPO_MECAB_DICDIR; }

MecabTokenizer::MecabTokenizer(const std::string& dictionaryDirectory) {
    // Pass the dictionary explicitly: the system default is an alternatives choice that changes
    // when another dictionary gets installed. The argv form keeps spaces in the path intact.
    std::string program = "mecab";
    std::string flag = "-d";
    std::string dir = dictionaryDirectory;
    char* argv[] = {program.data(), flag.data(), dir.data()};
    model_.reset(MeCab::createModel(3, argv));
    if (model_) tagger_.reset(model_->createTagger());
}

MecabTokenizer::~MecabTokenizer() = default;

std::vector<JapaneseToken> MecabTokenizer::tokenize(std::string_view text) const {
    std::vector<JapaneseToken> tokens;
    if (!tagger_ || text.empty()) return tokens;

    struct ByteToken {
        std::size_t start;
        std::size_t end;
        std::optional<std::string> reading;
    };
    std::vector<ByteToken> found;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::unique_ptr<MeCab::Lattice> lattice(model_->createLattice());
        if (!lattice) return tokens;
        lattice->set_sentence(text.data(), text.size());
        if (!tagger_->parse(lattice.get())) return tokens;
        const char* base = lattice->sentence();
        for (const MeCab::Node* node = lattice->bos_node(); node; node = node->next) {
            if (node->stat == MECAB_BOS_NODE || node->stat == MECAB_EOS_NODE || node->length == 0) continue;
            const std::string_view feature =
                node->feature ? std::string_view(node->feature) : std::string_view();
            if (featureField(feature, 0) == "記号") continue;
            const auto start = static_cast<std::size_t>(node->surface - base);
            const std::size_t end = start + node->length;
            if (end > text.size()) continue;
            std::optional<std::string> reading;
            // Known words carry nine fields, the reading being the eighth; unknown words have seven.
            const std::string_view field = featureField(feature, 7);
            if (!field.empty() && field != "*") reading = std::string(field);
            // IPADIC splits hiragana before a prolonged mark (こーひー → こ ー ひ ー), which would
            // leave each mark at the start of a word and unread; it belongs to the word before it.
            const std::string_view surface = text.substr(start, end - start);
            if (!found.empty() && found.back().end == start && isProlongedMarkRun(surface)) {
                found.back().end = end;
                if (found.back().reading) *found.back().reading += surface;
                continue;
            }
            found.push_back({start, end, std::move(reading)});
        }
    }

    const text::Utf16OffsetMap offsets(text);
    tokens.reserve(found.size());
    for (auto& t : found) {
        const std::size_t a = offsets.utf16Offset(t.start);
        const std::size_t b = offsets.utf16Offset(t.end);
        if (b <= a) continue;
        tokens.push_back({a, b - a, std::move(t.reading)});
    }
    return tokens;
}

BackgroundMecabTokenizer::BackgroundMecabTokenizer(std::string dictionaryDirectory)
    : loaded_(std::async(std::launch::async, [directory = std::move(dictionaryDirectory)] {
                  return std::shared_ptr<const MecabTokenizer>(std::make_shared<MecabTokenizer>(directory));
              }).share()) {}

BackgroundMecabTokenizer::~BackgroundMecabTokenizer() {
    if (loaded_.valid()) loaded_.wait();
}

bool BackgroundMecabTokenizer::isLoaded() const {
    return loaded_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

bool BackgroundMecabTokenizer::isAvailable() const { return loaded_.get()->isAvailable(); }

std::vector<JapaneseToken> BackgroundMecabTokenizer::tokenize(std::string_view text) const {
    return loaded_.get()->tokenize(text);
}

}  // namespace nupo
