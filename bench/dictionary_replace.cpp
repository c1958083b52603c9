// Local replacement with a full dictionary (1000 entries) over a 1,500-character transcript:
// the one-pass engine against one search per needle, with and without reading matches.

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "core/dictionary/dictionary_matching.h"
#include "core/dictionary/mecab_tokenizer.h"
#include "core/dictionary/replacement_engine.h"
#include "core/text/text.h"

namespace {

using nupo::DictionaryEntry;

const std::vector<std::string> syllables{
    "あ", "い", "う", "え", "お", "か", "き",   "く",   "け",   "こ", "さ", "し", "す", "せ",
    "そ", "た", "ち", "つ", "て", "と", "な",   "に",   "ぬ",   "ね", "の", "は", "ひ", "ふ",
    "へ", "ほ", "ま", "み", "む", "め", "も",   "ら",   "り",   "る", "れ", "ろ", "が", "ぎ",
    "ぐ", "ご", "ざ", "じ", "ぼ", "ぽ", "きょ", "しゅ", "ちゃ", "ー", "ん", "っ"};
const std::vector<std::string> kanji{"東", "京", "駅", "山", "川", "田", "中", "本", "語", "会", "議", "社",
                                     "員", "研", "究", "開", "発", "部", "長", "製", "品", "名", "前", "時"};

std::string randomWord(std::mt19937& rng, const std::vector<std::string>& from, std::size_t minLen,
                       std::size_t maxLen) {
    std::string out;
    const std::size_t n = std::uniform_int_distribution<std::size_t>(minLen, maxLen)(rng);
    for (std::size_t k = 0; k < n; ++k) {
        std::string s = from[rng() % from.size()];
        if (k == 0 && (s == "ー" || s == "ん" || s == "っ")) s = "な";
        out += s;
    }
    return out;
}

struct Workload {
    std::vector<DictionaryEntry> entries;
    std::string transcript;
};

// 400 kana aliases (reading rules), 200 ASCII aliases, 200 kanji terms, 200 katakana terms,
// and a transcript that mentions some of them literally, some in katakana and some in kanji.
const Workload& workload() {
    static const Workload w = [] {
        std::mt19937 rng(42);
        Workload out;
        for (int i = 0; i < 400; ++i) {
            const std::string alias = randomWord(rng, syllables, 3, 6);
            out.entries.push_back({randomWord(rng, kanji, 2, 3), alias});
        }
        for (int i = 0; i < 200; ++i) {
            std::string alias;
            for (int k = 0; k < 3 + static_cast<int>(rng() % 5); ++k)
                alias += static_cast<char>('a' + rng() % 26);
            if (rng() % 3 == 0) alias += std::to_string(rng() % 10);
            std::string term = alias;
            term[0] = static_cast<char>(term[0] - 'a' + 'A');
            out.entries.push_back({term, alias});
        }
        for (int i = 0; i < 200; ++i) out.entries.push_back({randomWord(rng, kanji, 2, 4), std::nullopt});
        for (int i = 0; i < 200; ++i)
            out.entries.push_back(
                {nupo::text::hiraganaToKatakana(randomWord(rng, syllables, 2, 5)), std::nullopt});

        const std::vector<std::string> sentences{
            "えーと、今日の会議では新しい製品の開発について話しました。",
            "来週までに資料をまとめて、部長に確認してもらう予定です。",
            "それから、東京駅の近くでお昼ご飯を食べました。",
            "このテストはまだ終わっていないので、明日もう一度やります。",
            "ちょっと待ってください、いま確認しています。",
            "研究の結果はかなり良かったと思います。",
        };
        std::string t;
        std::size_t k = 0;
        while (nupo::text::characterCount(t) < 1500) {
            t += sentences[k % sentences.size()];
            // Every third sentence names a dictionary alias, in hiragana, katakana or ASCII.
            if (k % 3 == 0) {
                const DictionaryEntry& e = out.entries[(k * 37) % 600];
                if (k % 2 == 0 && nupo::text::isPureJapaneseKana(*e.alias))
                    t += nupo::text::hiraganaToKatakana(*e.alias);
                else
                    t += " " + *e.alias + " ";
                t += "です。";
            }
            ++k;
        }
        out.transcript = nupo::text::characterPrefix(t, 1500);
        return out;
    }();
    return w;
}

const nupo::MecabTokenizer& tokenizer() {
    static const nupo::MecabTokenizer t;
    return t;
}

void BM_Replace(benchmark::State& state) {
    const Workload& w = workload();
    const bool readings = state.range(0) != 0;
    const nupo::JapaneseTokenizer* tok = readings ? &tokenizer() : nullptr;
    if (readings && !tokenizer().isAvailable()) state.SkipWithError("IPADIC not installed");
    std::size_t applied = 0;
    for (auto _ : state) {
        const nupo::ReplacementReport r =
            nupo::replacement::applyLocalReplacements(w.transcript, w.entries, true, {}, tok);
        applied = r.appliedTerms.size();
        benchmark::DoNotOptimize(r.text.data());
    }
    state.counters["applied"] = static_cast<double>(applied);
}
BENCHMARK(BM_Replace)->ArgName("readings")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ReplaceNaive(benchmark::State& state) {
    const Workload& w = workload();
    std::size_t applied = 0;
    for (auto _ : state) {
        const nupo::ReplacementReport r =
            nupo::replacement::applyLocalReplacementsNaively(w.transcript, w.entries, true, {}, nullptr);
        applied = r.appliedTerms.size();
        benchmark::DoNotOptimize(r.text.data());
    }
    state.counters["applied"] = static_cast<double>(applied);
}
BENCHMARK(BM_ReplaceNaive)->Unit(benchmark::kMicrosecond);

// One search per needle for the literal candidates, the engine's own reading matcher: the cost
// of the literal part alone, comparable with BM_Replace/readings:1.
void BM_ReplaceNaiveReadingsNaive(benchmark::State& state) {
    const Workload& w = workload();
    if (!tokenizer().isAvailable()) state.SkipWithError("IPADIC not installed");
    for (auto _ : state) {
        const nupo::ReplacementReport r =
            nupo::replacement::applyLocalReplacementsNaively(w.transcript, w.entries, true, {}, &tokenizer());
        benchmark::DoNotOptimize(r.text.data());
    }
}
BENCHMARK(BM_ReplaceNaiveReadingsNaive)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Tokenize(benchmark::State& state) {
    const Workload& w = workload();
    if (!tokenizer().isAvailable()) state.SkipWithError("IPADIC not installed");
    for (auto _ : state) benchmark::DoNotOptimize(tokenizer().tokenize(w.transcript).size());
}
BENCHMARK(BM_Tokenize)->Unit(benchmark::kMicrosecond);

void BM_EnginesAgree(benchmark::State& state) {
    // Not a timing: fails loudly if the two renderings ever differ on this workload.
    const Workload& w = workload();
    for (auto _ : state) {
        const auto a =
            nupo::replacement::applyLocalReplacements(w.transcript, w.entries, true, {}, &tokenizer());
        const auto b =
            nupo::replacement::applyLocalReplacementsNaively(w.transcript, w.entries, true, {}, &tokenizer());
        if (a.text != b.text || a.appliedTerms != b.appliedTerms) state.SkipWithError("engines disagree");
    }
}
BENCHMARK(BM_EnginesAgree)->Iterations(1);

}  // namespace
