// One normal-mode run of the pipeline over a long utterance and a full dictionary, with a
// transcriber that answers at once: what the pipeline itself costs.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "core/async/async.h"
#include "core/dictionary/mecab_tokenizer.h"
#include "core/pipeline/dictation_pipeline.h"
#include "core/text/text.h"

namespace {

using namespace nupo;

class InstantTranscriber : public SpeechTranscribing {
public:
    explicit InstantTranscriber(std::string transcript) : transcript_(std::move(transcript)) {}
    Task<std::string> transcribe(std::filesystem::path, std::string, std::vector<std::string>) override {
        co_return transcript_;
    }

private:
    std::string transcript_;
};

class UnusedPolisher : public TextPolishing {
public:
    LanguageModelAvailability availability() override { return availability::Available{}; }
    Task<std::string> polishEnglish(std::string text, std::vector<DictionaryEntry>) override {
        co_return text;
    }
    Task<std::string> translateToEnglish(std::string text, std::vector<DictionaryEntry>) override {
        co_return text;
    }
};

// 1000 entries: kana aliases for kanji terms, ASCII aliases, and plain terms.
std::vector<DictionaryEntry> makeDictionary() {
    static const char* kana[] = {"か", "き", "く", "け", "こ", "さ", "し", "す", "せ", "そ",
                                 "た", "ち", "つ", "て", "と", "な", "に", "ぬ", "ね", "の"};
    std::vector<DictionaryEntry> entries;
    for (int i = 0; i < 1000; ++i) {
        std::string alias = std::string(kana[i % 20]) + kana[(i / 20) % 20] + kana[(i / 400) % 20] + "ん";
        switch (i % 3) {
            case 0: entries.push_back({"用語" + std::to_string(i), alias}); break;
            case 1: entries.push_back({"Term" + std::to_string(i), "term" + std::to_string(i)}); break;
            default: entries.push_back({"固有名詞" + std::to_string(i), std::nullopt}); break;
        }
    }
    return entries;
}

// About 1,500 characters of speech with fillers and dictionary words in it.
std::string makeTranscript() {
    const std::string sentence =
        "えーと、今日はかかかんの件でterm4を確認して、あのー、さきかんについても話しました。";
    std::string transcript;
    while (text::characterCount(transcript) < 1500) transcript += sentence;
    return transcript;
}

void BM_PipelineNormalMode(benchmark::State& state) {
    const std::string transcript = makeTranscript();
    const std::vector<DictionaryEntry> entries = makeDictionary();
    DictationPipeline pipeline(std::make_shared<InstantTranscriber>(transcript),
                               std::make_shared<UnusedPolisher>(), std::make_shared<const MecabTokenizer>());
    AppSettings settings;  // Japanese, local cleanup on
    ManualExecutor executor;
    for (auto _ : state) {
        auto outcome = executor.runUntilComplete(
            pipeline.execute("/tmp/take.m4a", DictationMode::normal, settings, entries));
        benchmark::DoNotOptimize(outcome);
    }
    state.counters["chars"] = static_cast<double>(text::characterCount(transcript));
}
BENCHMARK(BM_PipelineNormalMode)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
