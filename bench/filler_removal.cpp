// Filler removal on a dictation-sized transcript with a large user dictionary.

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/prompting/filler_removal.h"
#include "core/text/text.h"

namespace {

constexpr const char* kSentences[] = {
    "今日は新しいプロジェクトの打ち合わせをします。",
    "まず、スケジュールの確認からですね。",
    "来週の月曜日までに資料を準備して、関係者に共有してください。",
    "予算については、もう少し検討が必要だと思います。",
    "開発チームは、テスト環境の構築を先に進めてほしいです。",
    "細かいところは後で決めましょう。",
    "デザインの案は三つあって、それぞれ良いところがあります。",
    "二つ目の案が一番使いやすいという意見が多かったです。",
};

// About 1,500 characters of Japanese with 20 fillers of both pattern groups spread through it.
std::string transcript() {
    const char* fillers[] = {"えーと、", "あのー、", "うーん、", "えっと",
                             "まあ、",   "そのー",   "ええと、", "あー、"};
    std::string text;
    int used = 0;
    for (std::size_t i = 0; nupo::text::characterCount(text) < 1500; ++i) {
        if (used < 20 && i % 2 == 0) {
            text += fillers[used % std::size(fillers)];
            ++used;
        }
        text += kSentences[i % std::size(kSentences)];
    }
    return text;
}

// 1,000 distinct terms cut from the transcript's sentences (runs of 2 to 12 characters
// without punctuation): a large dictionary whose terms the text really contains, so every
// one is found and every filler is checked against the protected text. No term covers a
// filler, so the same fillers go as without terms (keptByTerms stays 0).
std::vector<std::string> dictionaryTerms() {
    std::set<std::string> seen;
    std::vector<std::string> terms;
    for (std::size_t length = 2; length <= 12 && terms.size() < 1000; ++length) {
        for (const char* sentence : kSentences) {
            const std::vector<std::string_view> characters = nupo::text::characters(sentence);
            for (std::size_t start = 0; start + length <= characters.size() && terms.size() < 1000; ++start) {
                std::string term;
                for (std::size_t k = start; k < start + length; ++k) term += characters[k];
                if (term.find("、") != std::string::npos || term.find("。") != std::string::npos) continue;
                if (seen.insert(term).second) terms.push_back(std::move(term));
            }
        }
    }
    return terms;
}

void BM_RemoveFillersJapaneseWithTerms(benchmark::State& state) {
    const std::string text = transcript();
    const std::vector<std::string> terms = dictionaryTerms();
    if (terms.size() != 1000) {
        state.SkipWithError("fewer than 1,000 distinct terms in the transcript");
        return;
    }
    const bool allOccur = std::all_of(terms.begin(), terms.end(), [&text](const std::string& term) {
        return text.find(term) != std::string::npos;
    });
    if (!allOccur) {
        state.SkipWithError("a term does not occur in the transcript");
        return;
    }
    const std::string cleaned = nupo::LocalPromptBuilder::removeObviousFillers(text, false, terms);
    const std::string cleanedWithoutTerms = nupo::LocalPromptBuilder::removeObviousFillers(text, false);
    state.counters["characters"] = static_cast<double>(nupo::text::characterCount(text));
    state.counters["removedCharacters"] =
        static_cast<double>(nupo::text::characterCount(text) - nupo::text::characterCount(cleaned));
    // Characters the terms kept from removal.
    state.counters["keptByTerms"] = static_cast<double>(nupo::text::characterCount(cleaned)) -
                                    static_cast<double>(nupo::text::characterCount(cleanedWithoutTerms));
    for (auto _ : state) {
        benchmark::DoNotOptimize(nupo::LocalPromptBuilder::removeObviousFillers(text, false, terms));
    }
}
BENCHMARK(BM_RemoveFillersJapaneseWithTerms)->Unit(benchmark::kMicrosecond);

void BM_RemoveFillersJapaneseNoTerms(benchmark::State& state) {
    const std::string text = transcript();
    for (auto _ : state) {
        benchmark::DoNotOptimize(nupo::LocalPromptBuilder::removeObviousFillers(text, false));
    }
}
BENCHMARK(BM_RemoveFillersJapaneseNoTerms)->Unit(benchmark::kMicrosecond);

void BM_RemoveFillersEnglish(benchmark::State& state) {
    std::string text;
    while (text.size() < 1500) {
        text += "Um, so we should, uh, ship the build today. I think er the tests pass. ";
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(nupo::LocalPromptBuilder::removeObviousFillers(text, true));
    }
}
BENCHMARK(BM_RemoveFillersEnglish)->Unit(benchmark::kMicrosecond);

}  // namespace
