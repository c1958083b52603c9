// Costs of the work done around each language-model call on a long dictation.

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/prompting/local_prompt_builder.h"
#include "core/text/text.h"

namespace {

using namespace nupo;

// About 1,500 characters of dictated Japanese with fillers, commas and sentence ends.
std::string japaneseTranscript() {
    const std::vector<std::string> sentences = {
        "えーと、今日の会議では来月のリリース計画について話し合いました。",
        "あのー、まずテストの自動化を進めることになって、担当は田中さんです。",
        "それから、ドキュメントの更新が遅れているので、今週中に見直します。",
        "うーん、予算については次回までに見積もりを出してもらう予定です。",
        "最後に、お客様からの問い合わせ対応の手順を整理することになりました。",
    };
    std::string text;
    for (std::size_t k = 0; text::characterCount(text) < 1500; ++k) text += sentences[k % sentences.size()];
    return text::characterPrefix(text, 1500);
}

std::string englishTranslation() {
    std::string text;
    while (text.size() < 1400) {
        text +=
            "In today's meeting we discussed the release plan for next month, starting with test "
            "automation, which Tanaka will lead. ";
    }
    return text;
}

void BM_SplitIntoChunks(benchmark::State& state) {
    const std::string transcript = japaneseTranscript();
    for (auto _ : state) {
        auto chunks =
            LocalPromptBuilder::splitIntoChunks(transcript, LocalPromptBuilder::defaultMaxChunkCharacters);
        benchmark::DoNotOptimize(chunks);
    }
    state.SetLabel(std::to_string(text::characterCount(transcript)) + " characters");
}
BENCHMARK(BM_SplitIntoChunks)->Unit(benchmark::kMicrosecond);

void BM_IsSuspiciousOutputCleanup(benchmark::State& state) {
    const std::string transcript = japaneseTranscript();
    const std::string cleaned = LocalPromptBuilder::removeObviousFillers(transcript, false);
    for (auto _ : state) {
        benchmark::DoNotOptimize(LocalPromptBuilder::isSuspiciousOutput(cleaned, transcript, false));
    }
}
BENCHMARK(BM_IsSuspiciousOutputCleanup)->Unit(benchmark::kMicrosecond);

void BM_IsSuspiciousOutputTranslation(benchmark::State& state) {
    const std::string transcript = japaneseTranscript();
    const std::string translation = englishTranslation();
    for (auto _ : state) {
        benchmark::DoNotOptimize(LocalPromptBuilder::isSuspiciousOutput(translation, transcript, true));
    }
}
BENCHMARK(BM_IsSuspiciousOutputTranslation)->Unit(benchmark::kMicrosecond);

// English cleanup of a long English dictation exercises the word-order measures.
void BM_IsSuspiciousOutputEnglishCleanup(benchmark::State& state) {
    const std::string original = "Um, " + englishTranslation();
    const std::string output = englishTranslation();
    for (auto _ : state) {
        benchmark::DoNotOptimize(LocalPromptBuilder::isSuspiciousOutput(output, original, false));
    }
}
BENCHMARK(BM_IsSuspiciousOutputEnglishCleanup)->Unit(benchmark::kMicrosecond);

void BM_CleanModelOutput(benchmark::State& state) {
    const std::string answer =
        "<transcript>\n```\nOutput: \"" + englishTranslation() + "\"\n```\n</transcript>";
    const std::string sent = japaneseTranscript();
    for (auto _ : state) {
        benchmark::DoNotOptimize(LocalPromptBuilder::cleanModelOutput(answer, sent));
    }
}
BENCHMARK(BM_CleanModelOutput)->Unit(benchmark::kMicrosecond);

void BM_BuildTranslateInstructions(benchmark::State& state) {
    std::vector<DictionaryEntry> entries;
    for (int i = 0; i < 300; ++i) {
        entries.push_back(
            {"Term" + std::to_string(i),
             i % 2 == 0 ? std::optional<std::string>("たーむ" + std::to_string(i)) : std::nullopt});
    }
    const std::string chunk = text::characterPrefix(japaneseTranscript(), 550) + " Term12 たーむ40";
    for (auto _ : state) {
        benchmark::DoNotOptimize(LocalPromptBuilder::buildTranslateToEnglishInstructions(entries, chunk));
    }
}
BENCHMARK(BM_BuildTranslateInstructions)->Unit(benchmark::kMicrosecond);

}  // namespace
