// Loading a full dictionary (1000 lines): with the cache (read + hash only) and without it
// (read + hash + validate + parse), and the parse on its own.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>

#include "core/dictionary/dictionary_store.h"
#include "core/io/digest.h"

namespace {

namespace fs = std::filesystem;

// A realistic full dictionary: names, products and aliases, Japanese and Latin, some comments.
std::string fullDictionaryText() {
    std::string text = nupo::DictionaryStore::defaultTemplate;
    for (int i = 0; i < 1000; ++i) {
        std::string n = std::to_string(i);
        switch (i % 5) {
            case 0: text += "渡邊健太" + n + "\n"; break;
            case 1: text += "Firefox" + n + "\n"; break;
            case 2: text += "ふぁいあふぉっくす" + n + " => Firefox" + n + "\n"; break;
            case 3: text += "  東京都千代田区" + n + "  \r\n"; break;
            default: text += "ぬぽ" + n + " => nupo " + n + "\n"; break;
        }
    }
    return text;
}

class DictionaryFile {
public:
    DictionaryFile() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/nupo-bench-dictionary-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        folder_ = pattern;
        path_ = folder_ / "dictionary.txt";
        std::ofstream(path_, std::ios::binary) << fullDictionaryText();
    }
    ~DictionaryFile() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path folder_;
    fs::path path_;
};

void BM_LoadEntriesCacheHit(benchmark::State& state) {
    DictionaryFile file;
    nupo::DictionaryStore store(file.path());
    if (store.loadEntries().size() != nupo::DictionaryStore::maxTerms) {
        state.SkipWithError("unexpected entry count");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.loadEntries());
    }
    if (store.parseCount() != 1) {
        state.SkipWithError("the cache missed");
    }
}
BENCHMARK(BM_LoadEntriesCacheHit)->Unit(benchmark::kMicrosecond);

void BM_LoadEntriesCacheMiss(benchmark::State& state) {
    DictionaryFile file;
    for (auto _ : state) {
        // A new store has no cache: this is the first load after launch or after an edit.
        nupo::DictionaryStore store(file.path());
        benchmark::DoNotOptimize(store.loadEntries());
    }
}
BENCHMARK(BM_LoadEntriesCacheMiss)->Unit(benchmark::kMicrosecond);

void BM_Parse(benchmark::State& state) {
    const std::string text = fullDictionaryText();
    for (auto _ : state) {
        benchmark::DoNotOptimize(nupo::DictionaryStore::parse(text));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMicrosecond);

void BM_Sha256(benchmark::State& state) {
    const std::string text = fullDictionaryText();
    for (auto _ : state) {
        benchmark::DoNotOptimize(nupo::sha256Hex(text));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Sha256)->Unit(benchmark::kMicrosecond);

}  // namespace
