#include "core/prompting/output_validation.h"

#include <algorithm>
#include <array>
#include <memory>
#include <unordered_map>

#include <unicode/regex.h>
#include <unicode/uchar.h>

#include "core/prompting/filler_removal.h"
#include "core/prompting/prompting_internal.h"
#include "core/text/text.h"

namespace nupo::LocalPromptBuilder {

namespace {

using detail::endsWithText;
using detail::startsWithText;

constexpr std::string_view transcriptOpen = "<transcript>";
constexpr std::string_view transcriptClose = "</transcript>";
constexpr std::string_view codeFence = "```";

// Labels a model puts in front of its answer; tried in this order, at most one is removed.
constexpr std::array<std::string_view, 11> outputLabels = {
    "整形結果:", "整形結果：", "整形後:",      "整形後：", "出力:",    "出力：",
    "翻訳:",     "翻訳：",     "Translation:", "Output:",  "Cleaned:",
};

struct QuotePair {
    std::string_view open;
    std::string_view close;
};
constexpr std::array<QuotePair, 3> quotePairs = {{{"\"", "\""}, {"「", "」"}, {"『", "』"}}};

// Openings of a refusal in English. Lowercase, apostrophes straight.
constexpr std::array<std::string_view, 4> englishRefusals = {
    "i'm sorry, i cannot",
    "i'm sorry, but i cannot",
    "i cannot fulfill",
    "i can't help with",
};

// When the speaker apologised or declined, a translation may rightly open like a refusal.
constexpr std::array<std::string_view, 13> apologyWords = {
    "申し訳", "すみません", "ごめん", "お詫び",   "恐れ入り", "できません", "できかね",
    "難しい", "無理",       "欠席",   "出席でき", "参加でき", "対応でき",
};

constexpr std::array<std::string_view, 8> refusalsAndAssistantTalk = {
    "申し訳ありませんが", "申し訳ございませんが",    "お手伝いできません", "お答えできません",
    "対応できません",     "as an ai language model", "as an ai assistant", "as an ai model",
};

constexpr std::array<std::string_view, 20> negationWords = {
    "not",      "no",        "never",  "neither", "nor",      "none",    "nothing",
    "don't",    "doesn't",   "didn't", "won't",   "wouldn't", "can't",   "cannot",
    "couldn't", "shouldn't", "isn't",  "aren't",  "wasn't",   "weren't",
};

// ---- Patterns, compiled once per process -----------------------------------------------------

std::unique_ptr<icu::RegexPattern> compile(const char16_t* pattern) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(icu::UnicodeString(pattern), 0, parseError, status));
    if (U_FAILURE(status)) return nullptr;
    return compiled;
}

const icu::RegexPattern* numericTokenPattern() {
    static const std::unique_ptr<icu::RegexPattern> pattern = compile(u"\\d+(?:[.,]\\d+)*");
    return pattern.get();
}

const icu::RegexPattern* negationWordPattern() {
    static const std::unique_ptr<icu::RegexPattern> pattern = compile(u"[a-z']+");
    return pattern.get();
}

const icu::RegexPattern* orderWordPattern() {
    static const std::unique_ptr<icu::RegexPattern> pattern = compile(u"[a-z0-9']+");
    return pattern.get();
}

// Every match of `pattern` in `text`, in order. Empty when the pattern did not compile.
std::vector<std::string> allMatches(const icu::RegexPattern* pattern, std::string_view text) {
    std::vector<std::string> result;
    if (pattern == nullptr) return result;
    const icu::UnicodeString subject = text::toUnicodeString(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(subject, status));
    if (U_FAILURE(status) || !matcher) return result;
    while (matcher->find(status) && U_SUCCESS(status)) {
        const int32_t start = matcher->start(status);
        const int32_t end = matcher->end(status);
        if (U_FAILURE(status)) break;
        result.push_back(text::fromUnicodeString(subject.tempSubStringBetween(start, end)));
    }
    return result;
}

// ---- Small text helpers --------------------------------------------------------------------

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
    std::string result;
    result.reserve(text.size());
    std::size_t done = 0;
    for (std::size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, done)) {
        result.append(text.substr(done, at - done));
        result.append(to);
        done = at + from.size();
    }
    result.append(text.substr(done));
    return result;
}

// Lowercased, with the typographic apostrophe read as a straight one.
std::string comparableLowercase(std::string_view text) {
    return replaceAll(text::lowercased(text), "’", "'");
}

std::string trimmed(std::string_view text) { return text::trim(text); }

// Lines split at every newline character: U+000A–U+000D, U+0085, U+2028, U+2029 ("\r\n" once).
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t lineStart = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t breakLength = 0;
        const auto b = static_cast<unsigned char>(text[i]);
        if (b >= 0x0A && b <= 0x0D) {
            breakLength = (b == 0x0D && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
        } else if (text.substr(i).starts_with("\u0085") || text.substr(i).starts_with("\u2028") ||
                   text.substr(i).starts_with("\u2029")) {
            breakLength = b == 0xC2 ? 2 : 3;
        }
        if (breakLength == 0) {
            ++i;
            continue;
        }
        lines.push_back(text.substr(lineStart, i - lineStart));
        i += breakLength;
        lineStart = i;
    }
    lines.push_back(text.substr(lineStart));
    return lines;
}

std::string joinLines(const std::vector<std::string_view>& lines) {
    std::string joined;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (k > 0) joined.push_back('\n');
        joined.append(lines[k]);
    }
    return joined;
}

bool containsNormalized(const text::NormalizedText& haystack, std::string_view needleNfc) {
    return haystack.findNormalized(needleNfc).has_value();
}

// Counts of each distinct character. The characters come from an NFC text, so canonically
// equal characters have equal bytes and a plain map serves.
using CharacterCounts = std::unordered_map<std::string, std::size_t>;

CharacterCounts countCharacters(const std::vector<std::string>& characters) {
    CharacterCounts counts;
    for (const auto& character : characters) ++counts[character];
    return counts;
}

std::vector<std::string> coreCharacters(std::string_view text) {
    return normalizedCoreCharacters(text::nfc(text));
}

bool isSuspiciousTranslation(std::string_view outText, std::string_view origText) {
    const std::size_t origLength = text::characterCount(origText);
    const std::size_t outLength = text::characterCount(outText);
    if (origLength >= 15 && outLength > 4 * origLength + 120) return true;
    if (countJapaneseScriptScalars(origText) < 4) return false;
    if (text::canonicallyEqual(outText, origText)) return true;
    const std::size_t japanese = countJapaneseScriptScalars(outText);
    const std::size_t latin = countASCIILatinLetters(outText);
    if (japanese < 4) return false;
    if (latin < 3) return true;
    return static_cast<double>(japanese) / static_cast<double>(japanese + latin) > 0.45;
}

bool isSuspiciousCleanup(std::string_view outText, std::string_view origText) {
    const std::size_t origLength = text::characterCount(origText);
    const std::size_t outLength = text::characterCount(outText);
    // Whole part of 1.15 × length in integers: in doubles 1.15 × 100 comes out as 114.
    if (origLength >= 6 && outLength > (115 * origLength) / 100 + 8) return true;
    if (extractNumericTokens(origText) != extractNumericTokens(outText)) return true;

    if (isMostlyLatin(origText)) {
        if (negationFrequencyMap(origText) != negationFrequencyMap(outText)) return true;
        const std::vector<std::string> w = extractOrderWords(origText);
        const std::vector<std::string> v = extractOrderWords(outText);
        if (w.size() >= 2 && v.size() >= 2) {
            if (w != v) {
                auto sortedW = w;
                auto sortedV = v;
                std::sort(sortedW.begin(), sortedW.end());
                std::sort(sortedV.begin(), sortedV.end());
                if (sortedW == sortedV) return true;
            }
            const std::size_t common = longestCommonSubsequenceLength(w, v);
            const std::size_t n = v.size();
            if (n <= 4 && common < n) return true;
            if (n >= 5 && static_cast<double>(common) / static_cast<double>(n) < 0.85) return true;
        }
    }

    // Characters the model brought in that the speaker never said.
    const std::vector<std::string> outCore = coreCharacters(outText);
    const CharacterCounts outCounts = countCharacters(outCore);
    const CharacterCounts origCounts = countCharacters(coreCharacters(origText));
    std::size_t added = 0;
    for (const auto& [character, count] : outCounts) {
        const auto found = origCounts.find(character);
        const std::size_t before = found == origCounts.end() ? 0 : found->second;
        if (count > before) added += count - before;
    }
    const std::size_t m = outCore.size();
    if (m > 7 && added > 3 && static_cast<double>(added) / static_cast<double>(m) > 0.25) return true;

    // Text the model dropped, measured against what remains once the fillers are gone.
    const std::string withoutFillers =
        removeObviousFillers(removeObviousFillers(origText, false, {}), true, {});
    const std::size_t k = normalizedCoreCharacters(withoutFillers).size();
    return k > 15 && static_cast<double>(m) < 0.65 * static_cast<double>(k);
}

}  // namespace

// ---- Cleaning --------------------------------------------------------------------------------

std::string cleanModelOutput(std::string_view output, std::string_view originalInput) {
    const std::string_view sentText = text::trimView(originalInput);
    std::string result = trimmed(output);

    if (startsWithText(result, transcriptOpen)) {
        result = trimmed(std::string_view(result).substr(transcriptOpen.size()));
    }
    if (endsWithText(result, transcriptClose)) {
        result = trimmed(std::string_view(result).substr(0, result.size() - transcriptClose.size()));
    }
    if (result.empty()) return result;

    if (startsWithText(result, codeFence)) {
        std::vector<std::string_view> lines = splitLines(result);
        if (!lines.empty() &&
            startsWithText(text::trimView(lines.front(), text::CharSet::spacesAndTabs), codeFence)) {
            lines.erase(lines.begin());
        }
        if (!lines.empty() && text::trimView(lines.back(), text::CharSet::spacesAndTabs) == codeFence) {
            lines.pop_back();
        }
        result = trimmed(joinLines(lines));
    }

    for (const std::string_view label : outputLabels) {
        if (startsWithText(result, label) && !startsWithText(sentText, label)) {
            result = trimmed(std::string_view(result).substr(label.size()));
            break;
        }
    }

    for (const QuotePair& pair : quotePairs) {
        if (!startsWithText(result, pair.open) || !endsWithText(result, pair.close)) continue;
        if (result.size() < pair.open.size() + pair.close.size() || text::characterCount(result) < 2)
            continue;
        if (startsWithText(sentText, pair.open) && endsWithText(sentText, pair.close)) continue;
        const std::string inner = trimmed(std::string_view(result).substr(
            pair.open.size(), result.size() - pair.open.size() - pair.close.size()));
        // Quotes inside mean the marks were the speaker's own, not the model's packaging.
        if (inner.empty() || inner.find(pair.close) != std::string::npos) return result;
        return inner;
    }
    return result;
}

// ---- Suspicion -------------------------------------------------------------------------------

bool isSuspiciousOutput(std::string_view output, std::string_view original, bool isTranslation) {
    const std::string_view outText = text::trimView(output);
    const std::string_view origText = text::trimView(original);
    if (outText.empty()) return true;

    // Prefix and containment tests run on NFC forms so that decomposed kana still match.
    const std::string outLower = text::nfc(comparableLowercase(outText));
    const text::NormalizedText origLower(comparableLowercase(origText));

    // The apology words have no letter case, so the lowercased form serves for them too.
    const bool speakerDeclined =
        isTranslation && std::any_of(apologyWords.begin(), apologyWords.end(), [&](std::string_view word) {
            return containsNormalized(origLower, word);
        });
    if (!speakerDeclined) {
        for (const std::string_view phrase : englishRefusals) {
            if (startsWithText(outLower, phrase) && !containsNormalized(origLower, phrase)) return true;
        }
    }
    for (const std::string_view phrase : refusalsAndAssistantTalk) {
        if (startsWithText(outLower, phrase) && !containsNormalized(origLower, phrase)) return true;
    }

    return isTranslation ? isSuspiciousTranslation(outText, origText)
                         : isSuspiciousCleanup(outText, origText);
}

// ---- Measures --------------------------------------------------------------------------------

std::size_t countJapaneseScriptScalars(std::string_view text) {
    std::size_t count = 0;
    for (const char32_t c : text::toScalars(text)) {
        if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
            (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x2FA1F) ||
            (c >= 0x30000 && c <= 0x323AF)) {
            ++count;
        }
    }
    return count;
}

std::size_t countASCIILatinLetters(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }));
}

bool isMostlyLatin(std::string_view text) {
    std::size_t letters = 0;
    std::size_t latin = 0;
    for (const char32_t c : text::toScalars(text)) {
        if (!u_isalpha(static_cast<UChar32>(c))) continue;
        ++letters;
        if ((c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z')) ++latin;
    }
    if (letters == 0) return false;
    return static_cast<double>(latin) >= 0.7 * static_cast<double>(letters);
}

std::vector<std::string> extractNumericTokens(std::string_view text) {
    return allMatches(numericTokenPattern(), text);
}

std::map<std::string, int> negationFrequencyMap(std::string_view text) {
    std::map<std::string, int> counts;
    for (const std::string& word : allMatches(negationWordPattern(), comparableLowercase(text))) {
        if (std::find(negationWords.begin(), negationWords.end(), word) != negationWords.end())
            ++counts[word];
    }
    return counts;
}

std::vector<std::string> extractOrderWords(std::string_view text) {
    return allMatches(orderWordPattern(), comparableLowercase(text));
}

std::size_t longestCommonSubsequenceLength(const std::vector<std::string>& a,
                                           const std::vector<std::string>& b) {
    if (a.empty() || b.empty()) return 0;
    // One row over b; `diagonal` carries the previous row's value from the column to the left.
    std::vector<std::size_t> row(b.size() + 1, 0);
    for (const std::string& word : a) {
        std::size_t diagonal = 0;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = word == b[j - 1] ? diagonal + 1 : std::max(above, row[j - 1]);
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace nupo::LocalPromptBuilder
