#include "core/dictionary/replacement_engine.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>

#include "core/dictionary/reading_matcher.h"

namespace nupo::replacement {

// ---- TextLayout ------------------------------------------------------------------------------

TextLayout::TextLayout(std::string_view textValue)
    : text_(textValue), bounds_(text::characterBoundaries(textValue)), clusterOfByte_(textValue.size() + 1) {
    for (std::size_t k = 0; k + 1 < bounds_.size(); ++k)
        for (std::size_t b = bounds_[k]; b < bounds_[k + 1]; ++b) clusterOfByte_[b] = static_cast<std::uint32_t>(k);
    clusterOfByte_[textValue.size()] = static_cast<std::uint32_t>(bounds_.size() - 1);
}

bool TextLayout::isCharacterBoundary(std::size_t byte) const noexcept {
    return byte <= text_.size() && bounds_[clusterOfByte_[byte]] == byte;
}

std::string_view TextLayout::characterBefore(std::size_t byte) const noexcept {
    if (byte == 0 || byte > text_.size()) return {};
    const std::size_t k = clusterOfByte_[byte - 1];
    return text_.substr(bounds_[k], bounds_[k + 1] - bounds_[k]);
}

std::string_view TextLayout::characterAfter(std::size_t byte) const noexcept {
    if (byte >= text_.size()) return {};
    const std::size_t k = clusterOfByte_[byte];
    return text_.substr(bounds_[k], bounds_[k + 1] - bounds_[k]);
}

const text::Utf16OffsetMap& TextLayout::utf16() const {
    if (!utf16_) utf16_ = std::make_unique<text::Utf16OffsetMap>(text_);
    return *utf16_;
}

// ---- Shared steps ----------------------------------------------------------------------------

namespace {

std::size_t scalarCount(std::string_view s) {
    return static_cast<std::size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool isBoundaryFree(const TextLayout& layout, text::ByteRange r) {
    return !text::isAsciiWordCharacter(layout.characterBefore(r.start)) &&
           !text::isAsciiWordCharacter(layout.characterAfter(r.end));
}

}  // namespace

bool qualifiesForReading(const DictionaryEntry& entry) {
    // For pure kana a scalar is a character, so counting scalars counts characters.
    return entry.alias && !entry.term.empty() && text::isPureJapaneseKana(*entry.alias) && scalarCount(*entry.alias) > 1;
}

ReplacementReport resolveCandidates(std::string_view textValue, std::vector<UnifiedCandidate>& candidates) {
    std::stable_sort(candidates.begin(), candidates.end(), [](const UnifiedCandidate& a, const UnifiedCandidate& b) {
        if (a.spanLength != b.spanLength) return a.spanLength > b.spanLength;
        if (a.tier != b.tier) return a.tier > b.tier;
        if (a.range.start != b.range.start) return a.range.start < b.range.start;
        return a.orderIndex < b.orderIndex;
    });

    // Accepted spans never overlap, so marking their bytes answers every later overlap test.
    std::vector<char> taken(textValue.size(), 0);
    std::vector<const UnifiedCandidate*> rewrites;
    for (const UnifiedCandidate& c : candidates) {
        if (c.range.start >= c.range.end || c.range.end > textValue.size()) continue;
        const auto first = taken.begin() + static_cast<std::ptrdiff_t>(c.range.start);
        const auto last = taken.begin() + static_cast<std::ptrdiff_t>(c.range.end);
        if (std::find(first, last, 1) != last) continue;
        std::fill(first, last, 1);
        if (c.replacement) rewrites.push_back(&c);
    }

    ReplacementReport report;
    if (rewrites.empty()) {
        report.text = std::string(textValue);
        return report;
    }
    std::sort(rewrites.begin(), rewrites.end(),
              [](const UnifiedCandidate* a, const UnifiedCandidate* b) { return a->range.start < b->range.start; });
    report.text.reserve(textValue.size());
    std::size_t at = 0;
    for (const UnifiedCandidate* r : rewrites) {
        report.text.append(textValue.substr(at, r->range.start - at));
        report.text.append(*r->replacement);
        report.appliedTerms.insert(*r->replacement);
        at = r->range.end;
    }
    report.text.append(textValue.substr(at));
    return report;
}

// ---- The indexed engine ----------------------------------------------------------------------

namespace {

// A byte trie over the NFC forms of all needles, walked from every segment start of the
// normalized text: all needles are found in one pass instead of one search each.
class NeedleTrie {
public:
    NeedleTrie(const std::vector<std::string>& needles, std::size_t maxLength) {
        rootChild_.fill(0);
        std::vector<std::uint32_t> order;
        order.reserve(needles.size());
        for (std::uint32_t i = 0; i < needles.size(); ++i)
            if (!needles[i].empty() && needles[i].size() <= maxLength) order.push_back(i);
        std::sort(order.begin(), order.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return needles[a] < needles[b]; });

        struct Task {
            std::uint32_t node;
            std::size_t lo, hi, depth;
        };
        nodes_.push_back({});
        std::vector<Task> tasks{{0, 0, order.size(), 0}};
        while (!tasks.empty()) {
            Task t = tasks.back();
            tasks.pop_back();
            if (t.lo < t.hi && needles[order[t.lo]].size() == t.depth) nodes_[t.node].needle = static_cast<std::int32_t>(order[t.lo++]);
            const auto edgeBegin = static_cast<std::uint32_t>(edgeByte_.size());
            for (std::size_t i = t.lo; i < t.hi;) {
                const auto byte = static_cast<unsigned char>(needles[order[i]][t.depth]);
                std::size_t j = i;
                while (j < t.hi && static_cast<unsigned char>(needles[order[j]][t.depth]) == byte) ++j;
                const auto child = static_cast<std::uint32_t>(nodes_.size());
                nodes_.push_back({});
                edgeByte_.push_back(byte);
                edgeChild_.push_back(child);
                tasks.push_back({child, i, j, t.depth + 1});
                i = j;
            }
            nodes_[t.node].edgeBegin = edgeBegin;
            nodes_[t.node].edgeEnd = static_cast<std::uint32_t>(edgeByte_.size());
        }
        for (std::uint32_t e = nodes_[0].edgeBegin; e < nodes_[0].edgeEnd; ++e) rootChild_[edgeByte_[e]] = edgeChild_[e];
    }

    // Calls onMatch(needle, length) for every needle that starts at `pos`, shortest first.
    template <typename F>
    void matchesAt(std::string_view hay, std::size_t pos, F&& onMatch) const {
        std::uint32_t node = rootChild_[static_cast<unsigned char>(hay[pos])];
        std::size_t depth = 1;
        while (node != 0) {
            if (nodes_[node].needle >= 0) onMatch(static_cast<std::uint32_t>(nodes_[node].needle), depth);
            if (pos + depth >= hay.size()) return;
            node = child(node, static_cast<unsigned char>(hay[pos + depth]));
            ++depth;
        }
    }

private:
    struct Node {
        std::uint32_t edgeBegin = 0;
        std::uint32_t edgeEnd = 0;
        std::int32_t needle = -1;
    };

    std::uint32_t child(std::uint32_t node, unsigned char byte) const {
        const Node& n = nodes_[node];
        const unsigned char* first = edgeByte_.data() + n.edgeBegin;
        const unsigned char* last = edgeByte_.data() + n.edgeEnd;
        if (last - first <= 8) {
            for (const unsigned char* p = first; p != last; ++p)
                if (*p == byte) return edgeChild_[n.edgeBegin + static_cast<std::size_t>(p - first)];
            return 0;
        }
        const unsigned char* p = std::lower_bound(first, last, byte);
        return (p != last && *p == byte) ? edgeChild_[n.edgeBegin + static_cast<std::size_t>(p - first)] : 0;
    }

    std::vector<Node> nodes_;  // node 0 is the root; 0 as a child means "none"
    std::vector<unsigned char> edgeByte_;
    std::vector<std::uint32_t> edgeChild_;
    std::array<std::uint32_t, 256> rootChild_{};
};

// One search to run: a needle (by id), how its occurrences become candidates.
struct NeedleUse {
    std::uint32_t needle;
    bool requiresBoundary;
    int tier;
    int orderIndex;
    const std::string* replacement;
    const std::string* spelling;  // as the caller wrote it; its character count is the span length
};

class NeedleTable {
public:
    std::uint32_t idOf(std::string nfcForm) {
        auto [it, inserted] = ids_.try_emplace(std::move(nfcForm), static_cast<std::uint32_t>(forms_.size()));
        if (inserted) forms_.push_back(it->first);
        return it->second;
    }
    const std::vector<std::string>& forms() const { return forms_; }

private:
    std::unordered_map<std::string, std::uint32_t> ids_;
    std::vector<std::string> forms_;
};

}  // namespace

ReplacementReport applyLocalReplacements(std::string_view textValue, const std::vector<DictionaryEntry>& entries,
                                         bool allowKanjiReadingMatch, const TextSet& additionalProtectedTerms,
                                         const JapaneseTokenizer* tokenizer) {
    ReplacementReport unchanged{std::string(textValue), {}};
    if (textValue.empty() || (entries.empty() && additionalProtectedTerms.empty())) return unchanged;

    NeedleTable needles;
    std::vector<NeedleUse> aliasUses;
    std::unordered_set<std::string> aliasForms;
    std::vector<ReadingSource> readingSources;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const DictionaryEntry& e = entries[i];
        if (!e.alias || e.alias->empty()) continue;
        std::string form = text::nfc(*e.alias);
        aliasForms.insert(form);
        aliasUses.push_back({needles.idOf(std::move(form)), text::isASCIIAlphanumericOnly(*e.alias), literalAlias,
                             static_cast<int>(i), &e.term, &*e.alias});
        if (qualifiesForReading(e)) readingSources.push_back({static_cast<int>(i), &e});
    }
    if (aliasUses.empty() && additionalProtectedTerms.empty()) return unchanged;

    std::vector<NeedleUse> uses;
    std::unordered_set<std::string> protectedForms;
    for (const std::string& term : additionalProtectedTerms) {
        if (term.empty()) continue;
        std::string form = text::nfc(term);
        if (!protectedForms.insert(form).second) continue;
        uses.push_back({needles.idOf(std::move(form)), text::isASCIIAlphanumericOnly(term), protectedSpan, -1, nullptr, &term});
    }
    for (const DictionaryEntry& e : entries) {
        if (!e.alias || e.alias->empty() || e.term.empty()) continue;
        std::string form = text::nfc(e.term);
        // A term that is itself some alias gets rewritten, so it must not shield itself.
        if (aliasForms.count(form) || !protectedForms.insert(form).second) continue;
        uses.push_back({needles.idOf(std::move(form)), false, protectedSpan, -1, nullptr, &e.term});
    }
    uses.insert(uses.end(), aliasUses.begin(), aliasUses.end());

    // Every needle's occurrences, each search resuming at the end of the previous hit.
    const text::NormalizedText normalized(textValue);
    const std::string& nfcText = normalized.normalized();
    const std::size_t needleCount = needles.forms().size();
    struct Occurrence {
        std::uint32_t needle;
        text::ByteRange range;
    };
    std::vector<Occurrence> occurrences;
    {
        const NeedleTrie trie(needles.forms(), nfcText.size());
        std::vector<std::size_t> resumeAt(needleCount, 0);
        for (std::size_t p = 0; p < nfcText.size(); ++p) {
            if ((static_cast<unsigned char>(nfcText[p]) & 0xC0) == 0x80 || !normalized.toOriginal(p, p)) continue;
            trie.matchesAt(nfcText, p, [&](std::uint32_t needle, std::size_t length) {
                if (p < resumeAt[needle]) return;
                const auto range = normalized.toOriginal(p, p + length);
                if (!range) return;
                resumeAt[needle] = p + length;
                occurrences.push_back({needle, *range});
            });
        }
    }
    // Group by needle, keeping text order within each group.
    std::vector<std::size_t> groupStart(needleCount + 1, 0);
    for (const Occurrence& o : occurrences) ++groupStart[o.needle + 1];
    for (std::size_t n = 0; n < needleCount; ++n) groupStart[n + 1] += groupStart[n];
    std::vector<text::ByteRange> grouped(occurrences.size());
    {
        std::vector<std::size_t> fill(groupStart.begin(), groupStart.end() - 1);
        for (const Occurrence& o : occurrences) grouped[fill[o.needle]++] = o.range;
    }

    std::unique_ptr<TextLayout> layout;
    auto layoutOf = [&]() -> const TextLayout& {
        if (!layout) layout = std::make_unique<TextLayout>(textValue);
        return *layout;
    };

    std::vector<UnifiedCandidate> candidates;
    for (const NeedleUse& use : uses) {
        std::size_t spanLength = 0;
        for (std::size_t k = groupStart[use.needle]; k < groupStart[use.needle + 1]; ++k) {
            const text::ByteRange r = grouped[k];
            if (use.requiresBoundary && !isBoundaryFree(layoutOf(), r)) continue;
            if (spanLength == 0) spanLength = text::characterCount(*use.spelling);
            candidates.push_back({r, spanLength, use.tier, use.orderIndex, use.replacement});
        }
    }

    if (!readingSources.empty() && tokenizer)
        ReadingMatcher::appendCandidates(layoutOf(), readingSources, allowKanjiReadingMatch, *tokenizer, candidates);

    if (candidates.empty()) return unchanged;
    return resolveCandidates(textValue, candidates);
}

// ---- The direct rendering --------------------------------------------------------------------

namespace {

void addLiteralCandidates(const text::NormalizedText& haystack, const TextLayout& layout, const std::string& needle,
                          bool requiresBoundary, int tier, int orderIndex, const std::string* replacement,
                          std::vector<UnifiedCandidate>& out) {
    for (const text::ByteRange r : haystack.findAll(needle)) {
        if (requiresBoundary && (text::isAsciiWordCharacter(layout.characterBefore(r.start)) ||
                                 text::isAsciiWordCharacter(layout.characterAfter(r.end))))
            continue;
        out.push_back({r, text::characterCount(needle), tier, orderIndex, replacement});
    }
}

}  // namespace

ReplacementReport applyLocalReplacementsNaively(std::string_view textValue, const std::vector<DictionaryEntry>& entries,
                                                bool allowKanjiReadingMatch, const TextSet& additionalProtectedTerms,
                                                const JapaneseTokenizer* tokenizer) {
    ReplacementReport unchanged{std::string(textValue), {}};
    if (textValue.empty() || (entries.empty() && additionalProtectedTerms.empty())) return unchanged;

    TextSet aliasTexts;
    std::vector<int> ruleIndices;
    std::vector<ReadingSource> readingSources;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const DictionaryEntry& e = entries[i];
        if (!e.alias || e.alias->empty()) continue;
        aliasTexts.insert(*e.alias);
        ruleIndices.push_back(static_cast<int>(i));
        if (e.alias && text::characterCount(*e.alias) > 1 && !e.term.empty() && text::isPureJapaneseKana(*e.alias))
            readingSources.push_back({static_cast<int>(i), &e});
    }
    if (ruleIndices.empty() && additionalProtectedTerms.empty()) return unchanged;

    const text::NormalizedText haystack(textValue);
    const TextLayout layout(textValue);
    std::vector<UnifiedCandidate> candidates;
    TextSet protectedTexts;
    for (const std::string& term : additionalProtectedTerms) {
        if (term.empty() || protectedTexts.count(term)) continue;
        protectedTexts.insert(term);
        addLiteralCandidates(haystack, layout, term, text::isASCIIAlphanumericOnly(term), protectedSpan, -1, nullptr,
                             candidates);
    }
    for (const DictionaryEntry& e : entries) {
        if (!e.alias || e.alias->empty() || e.term.empty()) continue;
        if (aliasTexts.count(e.term) || protectedTexts.count(e.term)) continue;
        protectedTexts.insert(e.term);
        addLiteralCandidates(haystack, layout, e.term, false, protectedSpan, -1, nullptr, candidates);
    }
    for (int i : ruleIndices) {
        const DictionaryEntry& e = entries[static_cast<std::size_t>(i)];
        addLiteralCandidates(haystack, layout, *e.alias, text::isASCIIAlphanumericOnly(*e.alias), literalAlias, i,
                             &e.term, candidates);
    }
    if (!readingSources.empty() && tokenizer)
        ReadingMatcher::appendCandidatesNaively(layout, readingSources, allowKanjiReadingMatch, *tokenizer, candidates);

    if (candidates.empty()) return unchanged;

    // Plain greedy selection with a pairwise overlap test.
    std::stable_sort(candidates.begin(), candidates.end(), [](const UnifiedCandidate& a, const UnifiedCandidate& b) {
        if (a.spanLength != b.spanLength) return a.spanLength > b.spanLength;
        if (a.tier != b.tier) return a.tier > b.tier;
        if (a.range.start != b.range.start) return a.range.start < b.range.start;
        return a.orderIndex < b.orderIndex;
    });
    std::vector<UnifiedCandidate> accepted;
    for (const UnifiedCandidate& c : candidates) {
        const bool overlaps = std::any_of(accepted.begin(), accepted.end(), [&](const UnifiedCandidate& a) {
            return c.range.start < a.range.end && a.range.start < c.range.end;
        });
        if (!overlaps) accepted.push_back(c);
    }
    std::vector<UnifiedCandidate> rewrites;
    for (const UnifiedCandidate& c : accepted)
        if (c.replacement) rewrites.push_back(c);
    if (rewrites.empty()) return unchanged;
    std::sort(rewrites.begin(), rewrites.end(),
              [](const UnifiedCandidate& a, const UnifiedCandidate& b) { return a.range.start < b.range.start; });
    ReplacementReport report;
    std::size_t at = 0;
    for (const UnifiedCandidate& r : rewrites) {
        report.text += textValue.substr(at, r.range.start - at);
        report.text += *r.replacement;
        report.appliedTerms.insert(*r.replacement);
        at = r.range.end;
    }
    report.text += textValue.substr(at);
    return report;
}

}  // namespace nupo::replacement
