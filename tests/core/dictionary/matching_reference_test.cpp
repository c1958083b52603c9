// The one-pass engine against the direct rendering of the rules, on random dictionaries and texts
// built from pieces that exercise the awkward parts: combining marks, kana of both scripts,
// prolonged marks, ASCII word boundaries, separators and surrogate pairs.

#include <gtest/gtest.h>

#include <random>

#include "core/dictionary/replacement_engine.h"
#include "core/text/text.h"
#include "reading_test_support.h"

namespace nupo {
namespace {

const std::vector<std::string> pieces{
    "あ", "い", "か", "が", "\u304B\u3099", "ア",     "カ",     "ー",     "ぁ",     "a",  "b", "1", " ", "・",
    "、", "東", "京", "😀",  "e\u0301",      "\u3099", "\u1100", "\u1161", "\u0600", "\r", "\n"};
const std::vector<std::string> kanaPieces{"あ", "い", "か", "が", "ア", "カ", "ー", "ぁ", "ァ"};

std::string randomText(std::mt19937& rng, const std::vector<std::string>& from, std::size_t maxPieces) {
    std::uniform_int_distribution<std::size_t> count(0, maxPieces);
    std::uniform_int_distribution<std::size_t> pick(0, from.size() - 1);
    std::string out;
    for (std::size_t n = count(rng); n > 0; --n) out += from[pick(rng)];
    return out;
}

// Words at random UTF-16 cuts (some inside characters or surrogate pairs), random readings.
std::vector<JapaneseToken> randomTokens(std::mt19937& rng, const std::string& textValue) {
    const std::size_t units = text::toUtf16(textValue).size();
    std::vector<JapaneseToken> tokens;
    std::size_t at = 0;
    while (at < units) {
        const std::size_t length = std::uniform_int_distribution<std::size_t>(0, 4)(rng);
        std::optional<std::string> reading;
        if (rng() % 3 != 0) reading = randomText(rng, kanaPieces, 4);
        if (rng() % 5 == 0) at += 1;  // leave a gap
        tokens.push_back({at, std::min(length, units - std::min(at, units)), reading});
        at += std::max<std::size_t>(length, 1);
    }
    return tokens;
}

TEST(ReplacementReference, EngineAgreesWithDirectRenderingOnRandomInput) {
    std::mt19937 rng(20261218);
    int changed = 0;
    for (int round = 0; round < 6000; ++round) {
        std::vector<DictionaryEntry> entries;
        for (std::size_t n = rng() % 6; n > 0; --n) {
            DictionaryEntry e{randomText(rng, pieces, 3), std::nullopt};
            if (rng() % 4 != 0) e.alias = randomText(rng, rng() % 2 ? kanaPieces : pieces, 4);
            entries.push_back(e);
        }
        TextSet protectedTerms;
        for (std::size_t n = rng() % 3; n > 0; --n) protectedTerms.insert(randomText(rng, pieces, 3));
        const std::string input = randomText(rng, pieces, 16);
        const testing::RawTokenizer tokenizer(randomTokens(rng, input));
        const bool allowKanji = rng() % 2;
        const ReplacementReport fast =
            replacement::applyLocalReplacements(input, entries, allowKanji, protectedTerms, &tokenizer);
        const ReplacementReport naive = replacement::applyLocalReplacementsNaively(
            input, entries, allowKanji, protectedTerms, &tokenizer);
        ASSERT_EQ(fast.text, naive.text) << "round " << round << " input «" << input << "»";
        ASSERT_EQ(fast.appliedTerms, naive.appliedTerms) << "round " << round;
        if (fast.text != input) ++changed;
    }
    // The generator must actually produce rewrites, or the comparison proves little.
    EXPECT_GT(changed, 400);
}

}  // namespace
}  // namespace nupo
