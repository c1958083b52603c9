// Filler removal on a dictation-sized transcript with a large user dictionary.

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/prompting/filler_removal.h"
#include "core/text/text.h"

namespace {

// About 1,500 characters of Japanese with 20 fillers of both pattern groups spread through it.
std::string transcript() {
    const char* sentences[] = {
        "今日は新しいプロジェクトの打ち合わせをします。",
        "まず、スケジュールの確認からですね。",
        "来週の月曜日までに資料を準備して、関係者に共有してください。",
        "予算については、もう少し検討が必要だと思います。",
        "開発チームは、テスト環境の構築を先に進めてほしいです。",
        "細かいところは後で決めましょう。",
        "デザインの案は三つあって、それぞれ良いところがあります。",
        "二つ目の案が一番使いやすいという意見が多かったです。",
    };
    const char* fillers[] = {"えーと、", "あのー、", "うーん、", "えっと", "まあ、", "そのー", "ええと、", "あー、"};
    std::string text;
    int used = 0;
    for (std::size_t i = 0; nupo::text::characterCount(text) < 1500; ++i) {
        if (used < 20 && i % 2 == 0) {
            text += fillers[used % std::size(fillers)];
            ++used;
        }
        text += sentences[i % std::size(sentences)];
    }
    return text;
}

std::vector<std::string> dictionaryTerms() {
    std::vector<std::string> terms;
    const char* stems[] = {"ぬぽ", "テスト", "サーバー", "資料", "Kubernetes", "API", "設計書", "田中"};
    for (int i = 0; i < 1000; ++i) {
        terms.push_back(std::string(stems[i % std::size(stems)]) + std::to_string(i));
    }
    return terms;
}

void BM_RemoveFillersJapaneseWithTerms(benchmark::State& state) {
    const std::string text = transcript();
    const std::vector<std::string> terms = dictionaryTerms();
    const std::string cleaned = nupo::LocalPromptBuilder::removeObviousFillers(text, false, terms);
    state.counters["characters"] = static_cast<double>(nupo::text::characterCount(text));
    state.counters["removedCharacters"] =
        static_cast<double>(nupo::text::characterCount(text) - nupo::text::characterCount(cleaned));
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
