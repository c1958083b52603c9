#include "core/dictionary/reading_matcher.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/dictionary/reading_normalization.h"
#include "core/text/text.h"

namespace nupo::replacement {

namespace {

struct ReadingRule {
    int orderIndex;
    const std::string* term;
    std::size_t aliasCount;
    std::string readingExact;
    std::string readingRelaxed;
};

struct ReadingToken {
    text::ByteRange range;
    bool isKanaOnly = false;
    std::string readingExact;
    std::string readingRelaxed;
    // Pure-kana readings (the usual case) are their own NFC form and count one character per
    // scalar; others are normalized and counted the slow way.
    bool isSimple = true;
    std::size_t exactCount = 0;
};

bool allKanaScalars(std::string_view s) {
    for (char32_t c : text::toScalars(s))
        if (!text::isPureJapaneseKanaScalar(c)) return false;
    return true;
}

std::size_t scalarCount(std::string_view s) {
    return static_cast<std::size_t>(std::count_if(
        s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::vector<ReadingRule> makeRules(const std::vector<ReadingSource>& sources) {
    std::vector<ReadingRule> rules;
    rules.reserve(sources.size());
    for (const ReadingSource& s : sources) {
        const std::string& alias = *s.entry->alias;
        JapaneseReading::Readings readings = JapaneseReading::readingsOf(alias);
        if (readings.exact.empty()) continue;
        // Aliases are pure kana, where a scalar is a character.
        const std::size_t aliasCount =
            text::isPureJapaneseKana(alias) ? scalarCount(alias) : text::characterCount(alias);
        rules.push_back({s.orderIndex, &s.entry->term, aliasCount, std::move(readings.exact),
                         std::move(readings.relaxed)});
    }
    return rules;
}

std::size_t readingLength(const std::string& reading) {
    return allKanaScalars(reading) ? scalarCount(reading) : text::characterCount(reading);
}

// The tokenizer's words that fall on character boundaries, with their readings.
std::vector<ReadingToken> readTokens(const TextLayout& layout, const JapaneseTokenizer& tokenizer) {
    const std::string_view textValue = layout.text();
    const text::Utf16OffsetMap& units = layout.utf16();
    std::vector<ReadingToken> tokens;
    for (const JapaneseToken& t : tokenizer.tokenize(textValue)) {
        if (t.utf16Length == 0 || t.utf16Start > units.utf16Length() ||
            t.utf16Length > units.utf16Length() - t.utf16Start)
            continue;
        const std::size_t a = units.byteOffset(t.utf16Start);
        const std::size_t b = units.byteOffset(t.utf16Start + t.utf16Length);
        // An end inside a surrogate pair maps back to another unit offset.
        if (units.utf16Offset(a) != t.utf16Start || units.utf16Offset(b) != t.utf16Start + t.utf16Length)
            continue;
        if (b <= a || !layout.isCharacterBoundary(a) || !layout.isCharacterBoundary(b)) continue;
        ReadingToken token;
        token.range = {a, b};
        const std::string_view surface = textValue.substr(a, b - a);
        token.isKanaOnly = text::isPureJapaneseKana(surface);
        const std::string_view source = token.isKanaOnly ? surface
                                        : t.reading      ? std::string_view(*t.reading)
                                                         : "";
        if (!source.empty()) {
            JapaneseReading::Readings readings = JapaneseReading::readingsOf(source);
            token.readingExact = std::move(readings.exact);
            token.readingRelaxed = std::move(readings.relaxed);
            token.isSimple = readings.isPureKana;
            token.exactCount =
                token.isSimple ? scalarCount(token.readingExact) : text::characterCount(token.readingExact);
        }
        tokens.push_back(std::move(token));
    }
    return tokens;
}

// Whether the gap between two consecutive words keeps them in one span.
bool joinsAcross(std::string_view textValue, const ReadingToken& previous, const ReadingToken& next) {
    if (next.range.start < previous.range.end) return false;
    return JapaneseReading::isInlineSeparatorRun(
        textValue.substr(previous.range.end, next.range.start - previous.range.end));
}

std::size_t longestReading(const std::vector<ReadingRule>& rules) {
    std::size_t longest = 0;
    for (const ReadingRule& r : rules)
        longest = std::max({longest, readingLength(r.readingExact), readingLength(r.readingRelaxed)});
    return longest;
}

}  // namespace

void ReadingMatcher::appendCandidates(const TextLayout& layout, const std::vector<ReadingSource>& sources,
                                      bool allowKanjiReadingMatch, const JapaneseTokenizer& tokenizer,
                                      std::vector<UnifiedCandidate>& out) {
    const std::vector<ReadingRule> rules = makeRules(sources);
    if (rules.empty()) return;
    const std::size_t readingLimit = longestReading(rules) + 2;

    // Rules by reading (NFC forms; pure-kana readings already are), chained in rule order.
    std::vector<std::string> exactForms;
    std::vector<std::string> relaxedForms;
    exactForms.reserve(rules.size());
    relaxedForms.reserve(rules.size());
    for (const ReadingRule& rule : rules) {
        exactForms.push_back(text::isNfc(rule.readingExact) ? rule.readingExact
                                                            : text::nfc(rule.readingExact));
        relaxedForms.push_back(text::isNfc(rule.readingRelaxed) ? rule.readingRelaxed
                                                                : text::nfc(rule.readingRelaxed));
    }
    constexpr std::uint32_t none = 0xFFFFFFFFu;
    std::unordered_map<std::string_view, std::uint32_t> byExact;
    std::unordered_map<std::string_view, std::uint32_t> byRelaxed;
    byExact.reserve(rules.size());
    byRelaxed.reserve(rules.size());
    std::vector<std::uint32_t> nextExact(rules.size(), none);
    std::vector<std::uint32_t> nextRelaxed(rules.size(), none);
    for (auto r = static_cast<std::uint32_t>(rules.size()); r-- > 0;) {
        auto [e, insertedExact] = byExact.try_emplace(exactForms[r], r);
        if (!insertedExact) nextExact[r] = std::exchange(e->second, r);
        if (rules[r].aliasCount < 4) continue;
        auto [x, insertedRelaxed] = byRelaxed.try_emplace(relaxedForms[r], r);
        if (!insertedRelaxed) nextRelaxed[r] = std::exchange(x->second, r);
    }

    const std::vector<ReadingToken> tokens = readTokens(layout, tokenizer);
    const std::string_view textValue = layout.text();
    std::string joinedExact;
    std::string joinedRelaxed;
    for (std::size_t s = 0; s < tokens.size(); ++s) {
        if (tokens[s].readingExact.empty()) continue;
        const bool leftKanji =
            JapaneseReading::isCJKUnifiedIdeograph(layout.characterBefore(tokens[s].range.start));
        joinedExact.clear();
        joinedRelaxed.clear();
        bool allKana = true;
        bool simple = true;
        std::size_t joinedCount = 0;
        for (std::size_t e = s; e < tokens.size(); ++e) {
            const ReadingToken& token = tokens[e];
            if (e > s && !joinsAcross(textValue, tokens[e - 1], token)) break;
            if (token.readingExact.empty()) break;
            joinedExact += token.readingExact;
            joinedRelaxed += token.readingRelaxed;
            simple = simple && token.isSimple;
            joinedCount = simple ? joinedCount + token.exactCount : text::characterCount(joinedExact);
            if (joinedCount > readingLimit) break;

            const text::ByteRange span{tokens[s].range.start, token.range.end};
            allKana = allKana && token.isKanaOnly;
            const bool rightKanji = JapaneseReading::isCJKUnifiedIdeograph(layout.characterAfter(span.end));
            const bool kanjiAllowed = allowKanjiReadingMatch && !leftKanji && !rightKanji;
            if (!allKana && !kanjiAllowed) continue;
            const std::size_t spanLength =
                layout.characterIndex(span.end) - layout.characterIndex(span.start);
            auto permitted = [&](const ReadingRule& rule) { return allKana || rule.aliasCount >= 3; };

            const std::string exactKey = simple ? std::string() : text::nfc(joinedExact);
            const std::string relaxedKey = simple ? std::string() : text::nfc(joinedRelaxed);
            const std::string& exact = simple ? joinedExact : exactKey;
            const std::string& relaxed = simple ? joinedRelaxed : relaxedKey;
            if (auto it = byExact.find(exact); it != byExact.end())
                for (std::uint32_t r = it->second; r != none; r = nextExact[r])
                    if (permitted(rules[r]))
                        out.push_back({span, spanLength, exactReading, rules[r].orderIndex, rules[r].term});
            if (auto it = byRelaxed.find(relaxed); it != byRelaxed.end())
                for (std::uint32_t r = it->second; r != none; r = nextRelaxed[r])
                    if (permitted(rules[r]) && exactForms[r] != exact)
                        out.push_back({span, spanLength, relaxedReading, rules[r].orderIndex, rules[r].term});
        }
    }
}

void ReadingMatcher::appendCandidatesNaively(const TextLayout& layout,
                                             const std::vector<ReadingSource>& sources,
                                             bool allowKanjiReadingMatch, const JapaneseTokenizer& tokenizer,
                                             std::vector<UnifiedCandidate>& out) {
    const std::vector<ReadingRule> rules = makeRules(sources);
    if (rules.empty()) return;
    const std::size_t readingLimit = longestReading(rules) + 2;
    const std::vector<ReadingToken> tokens = readTokens(layout, tokenizer);
    const std::string_view textValue = layout.text();
    for (std::size_t s = 0; s < tokens.size(); ++s) {
        if (tokens[s].readingExact.empty()) continue;
        const bool leftKanji =
            JapaneseReading::isCJKUnifiedIdeograph(layout.characterBefore(tokens[s].range.start));
        std::string joinedExact;
        std::string joinedRelaxed;
        bool allKana = true;
        for (std::size_t e = s; e < tokens.size(); ++e) {
            if (e > s && !joinsAcross(textValue, tokens[e - 1], tokens[e])) break;
            if (tokens[e].readingExact.empty()) break;
            joinedExact += tokens[e].readingExact;
            joinedRelaxed += tokens[e].readingRelaxed;
            if (text::characterCount(joinedExact) > readingLimit) break;
            const text::ByteRange span{tokens[s].range.start, tokens[e].range.end};
            const std::size_t spanLength = text::characterCount(textValue.substr(span.start, span.length()));
            allKana = allKana && tokens[e].isKanaOnly;
            const bool rightKanji = JapaneseReading::isCJKUnifiedIdeograph(layout.characterAfter(span.end));
            for (const ReadingRule& rule : rules) {
                const bool mayMatch =
                    allKana || (allowKanjiReadingMatch && !leftKanji && !rightKanji && rule.aliasCount >= 3);
                if (!mayMatch) continue;
                if (text::canonicallyEqual(joinedExact, rule.readingExact))
                    out.push_back({span, spanLength, exactReading, rule.orderIndex, rule.term});
                else if (rule.aliasCount >= 4 && text::canonicallyEqual(joinedRelaxed, rule.readingRelaxed))
                    out.push_back({span, spanLength, relaxedReading, rule.orderIndex, rule.term});
            }
        }
    }
}

}  // namespace nupo::replacement
