// Costs of the text layer's building blocks on a transcript-sized Japanese text.
#include <string>

#include <benchmark/benchmark.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "core/text/text.h"

namespace {

std::string transcript(std::size_t characters) {
    const std::string sentence =
        "えーと、今日は東京駅でnupo 2のテストをしました。データベースを使う予定です。";
    std::string out;
    while (nupo::text::characterCount(out) < characters) out += sentence;
    return nupo::text::characterPrefix(out, characters);
}

void BM_NormalizedTextBuild(benchmark::State& state) {
    const std::string text = transcript(1500);
    for (auto _ : state) benchmark::DoNotOptimize(nupo::text::NormalizedText(text));
}
BENCHMARK(BM_NormalizedTextBuild)->Unit(benchmark::kMicrosecond);

// The text in NFD: each voiced kana (で, デ, ベ) as its base and U+3099, the rest unchanged.
std::string decomposed(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) return text;
    const icu::UnicodeString out = nfd->normalize(icu::UnicodeString::fromUTF8(text), status);
    std::string utf8;
    if (U_SUCCESS(status)) out.toUTF8String(utf8);
    return utf8;
}

void BM_NormalizedTextBuildDecomposed(benchmark::State& state) {
    // The slow path, segment by segment.
    const std::string text = decomposed(transcript(1500));
    if (nupo::text::isNfc(text)) {
        state.SkipWithError("the decomposed transcript is in NFC");
        return;
    }
    std::size_t marks = 0;
    for (std::size_t p = 0; (p = text.find("\xE3\x82\x99", p)) != std::string::npos; p += 3) ++marks;
    state.counters["combiningMarks"] = static_cast<double>(marks);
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
