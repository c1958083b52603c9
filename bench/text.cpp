// Costs of the text layer's building blocks on a transcript-sized Japanese text.
#include <benchmark/benchmark.h>

#include "core/text/text.h"

namespace {

std::string transcript(std::size_t characters) {
    const std::string sentence = "えーと、今日は東京駅でnupo 2のテストをしました。データベースを使う予定です。";
    std::string out;
    while (nupo::text::characterCount(out) < characters) out += sentence;
    return nupo::text::characterPrefix(out, characters);
}

void BM_NormalizedTextBuild(benchmark::State& state) {
    const std::string text = transcript(1500);
    for (auto _ : state) benchmark::DoNotOptimize(nupo::text::NormalizedText(text));
}
BENCHMARK(BM_NormalizedTextBuild)->Unit(benchmark::kMicrosecond);

void BM_NormalizedTextBuildDecomposed(benchmark::State& state) {
    // Every が written as か + U+3099: the slow path, segment by segment.
    std::string text = transcript(1500);
    for (std::size_t p; (p = text.find("が")) != std::string::npos;) text.replace(p, 3, "か\xE3\x82\x99");
    for (auto _ : state) benchmark::DoNotOptimize(nupo::text::NormalizedText(text));
}
BENCHMARK(BM_NormalizedTextBuildDecomposed)->Unit(benchmark::kMicrosecond);

void BM_CharacterBoundaries(benchmark::State& state) {
    const std::string text = transcript(1500);
    for (auto _ : state) benchmark::DoNotOptimize(nupo::text::characterBoundaries(text));
}
BENCHMARK(BM_CharacterBoundaries)->Unit(benchmark::kMicrosecond);

void BM_FindAllOnPrebuiltText(benchmark::State& state) {
    const nupo::text::NormalizedText text(transcript(1500));
    for (auto _ : state) benchmark::DoNotOptimize(text.findAll("データベース"));
}
BENCHMARK(BM_FindAllOnPrebuiltText)->Unit(benchmark::kMicrosecond);

}  // namespace
