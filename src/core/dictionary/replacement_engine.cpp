#include "core/dictionary/replacement_engine.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/dictionary/reading_matcher.h"

namespace nupo::replacement {

// ---- TextLayout ------------------------------------------------------------------------------

TextLayout::TextLayout(std::string_view textValue)
    : TextLayout(textValue, text::characterBoundaries(textValue)) {}

TextLayout::TextLayout(std::string_view textValue, std::vector<std::size_t> characterBoundaries)
    : text_(textValue), bounds_(std::move(characterBoundaries)), clusterOfByte_(textValue.size() + 1) {
    for (std::size_t k = 0; k + 1 < bounds_.size(); ++k)
        for (std::size_t b = bounds_[k]; b < bounds_[k + 1]; ++b)
            clusterOfByte_[b] = static_cast<std::uint32_t>(k);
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
    return static_cast<std::size_t>(std::count_if(
        s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

bool qualifiesForReading(const DictionaryEntry& entry) {
    // For pure kana a scalar is a character, so counting scalars counts characters.
    return entry.alias && !entry.term.empty() && text::isPureJapaneseKana(*entry.alias) &&
           scalarCount(*entry.alias) > 1;
}

ReplacementReport resolveCandidates(std::string_view textValue, std::vector<UnifiedCandidate>& candidates) {
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const UnifiedCandidate& a, const UnifiedCandidate& b) {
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
    std::sort(rewrites.begin(), rewrites.end(), [](const UnifiedCandidate* a, const UnifiedCandidate* b) {
        return a->range.start < b->range.start;
    });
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

constexpr std::uint32_t none = 0xFFFFFFFFu;

// The scalar at `p` and its length in bytes. Texts here are NFC output, hence well-formed; a
// stray byte would read as itself, one byte long, and never past the end.
inline char32_t scalarAt(std::string_view s, std::size_t p, std::size_t& length) {
    const auto b0 = static_cast<unsigned char>(s[p]);
    std::size_t n = b0 < 0xC0 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
    if (p + n > s.size()) n = 1;
    char32_t c = n == 1 ? b0 : static_cast<char32_t>(b0 & (0x7F >> n));
    for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[p + k]) & 0x3F);
    length = n;
    return c;
}

// Needles are filed under their first two scalars (or their only one).
inline std::uint64_t bucketKey(char32_t first, std::optional<char32_t> second) {
    return (static_cast<std::uint64_t>(first) << 32) | (second ? static_cast<std::uint64_t>(*second) + 1 : 0);
}

std::size_t tableSizeFor(std::size_t n) {
    std::size_t size = 16;
    while (size < 2 * n) size <<= 1;
    return size;
}

// Open-addressing map from bucket key to the first needle of its chain.
class BucketIndex {
public:
    explicit BucketIndex(std::size_t n)
        : mask_(tableSizeFor(n) - 1), keys_(mask_ + 1), heads_(mask_ + 1, none) {}

    std::uint32_t& head(std::uint64_t key) {
        std::size_t i = slotOf(key);
        while (heads_[i] != none && keys_[i] != key) i = (i + 1) & mask_;
        keys_[i] = key;
        return heads_[i];
    }
    std::uint32_t find(std::uint64_t key) const {
        for (std::size_t i = slotOf(key);; i = (i + 1) & mask_) {
            if (heads_[i] == none) return none;
            if (keys_[i] == key) return heads_[i];
        }
    }

private:
    std::size_t slotOf(std::uint64_t key) const {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 20) & mask_;
    }
    std::size_t mask_;
    std::vector<std::uint64_t> keys_;
    std::vector<std::uint32_t> heads_;
};

// The distinct NFC forms of every alias and protected text, with what they are used as.
class NeedleTable {
public:
    explicit NeedleTable(std::size_t expected) : mask_(tableSizeFor(expected) - 1), slots_(mask_ + 1, none) {
        forms_.reserve(expected);
    }

    std::uint32_t idOf(std::string form) {
        const std::size_t h = std::hash<std::string_view>{}(form);
        std::size_t i = h & mask_;
        for (; slots_[i] != none; i = (i + 1) & mask_)
            if (forms_[slots_[i]].text == form) return slots_[i];
        const auto id = static_cast<std::uint32_t>(forms_.size());
        forms_.push_back({std::move(form), false, false});
        slots_[i] = id;
        if (2 * forms_.size() > slots_.size()) grow();
        return id;
    }

    struct Form {
        std::string text;
        bool isAlias;
        bool isProtected;
    };
    Form& operator[](std::uint32_t id) { return forms_[id]; }
    const std::vector<Form>& forms() const { return forms_; }

private:
    void grow() {
        mask_ = 2 * (mask_ + 1) - 1;
        slots_.assign(mask_ + 1, none);
        for (std::uint32_t id = 0; id < forms_.size(); ++id) {
            std::size_t i = std::hash<std::string_view>{}(forms_[id].text) & mask_;
            while (slots_[i] != none) i = (i + 1) & mask_;
            slots_[i] = id;
        }
    }

    std::size_t mask_;
    std::vector<std::uint32_t> slots_;
    std::vector<Form> forms_;
};

// One search to run: a needle (by id) and how its occurrences become candidates.
struct NeedleUse {
    std::uint32_t needle;
    bool requiresBoundary;
    int tier;
    int orderIndex;
    const std::string* replacement;
    const std::string* spelling;  // as the caller wrote it; its character count is the span length
};

struct Occurrence {
    std::uint32_t needle;
    text::ByteRange range;
};

// Every needle's occurrences in one pass over the normalized text, each needle's search
// resuming at the end of its previous hit, exactly as one NormalizedText::findAll per needle.
std::vector<Occurrence> findAllNeedles(const text::NormalizedText& normalized,
                                       const std::vector<NeedleTable::Form>& forms) {
    const std::string_view hay = normalized.normalized();
    BucketIndex index(forms.size());
    std::vector<std::uint32_t> next(forms.size(), none);
    for (std::uint32_t id = 0; id < forms.size(); ++id) {
        const std::string_view f = forms[id].text;
        if (f.empty() || f.size() > hay.size()) continue;
        std::size_t l1 = 0, l2 = 0;
        const char32_t c1 = scalarAt(f, 0, l1);
        const std::optional<char32_t> c2 = l1 < f.size() ? std::optional(scalarAt(f, l1, l2)) : std::nullopt;
        std::uint32_t& head = index.head(bucketKey(c1, c2));
        next[id] = head;
        head = id;
    }

    std::vector<Occurrence> found;
    std::vector<std::size_t> resumeAt(forms.size(), 0);
    auto probe = [&](std::size_t p, std::uint64_t key) {
        for (std::uint32_t id = index.find(key); id != none; id = next[id]) {
            const std::string& f = forms[id].text;
            if (p < resumeAt[id] || f.size() > hay.size() - p ||
                std::memcmp(hay.data() + p, f.data(), f.size()) != 0)
                continue;
            if (const auto range = normalized.toOriginal(p, p + f.size())) {
                resumeAt[id] = p + f.size();
                found.push_back({id, *range});
            }
        }
    };
    for (std::size_t p = 0; p < hay.size();) {
        std::size_t l1 = 0, l2 = 0;
        const char32_t c1 = scalarAt(hay, p, l1);
        if (normalized.toOriginal(p, p)) {
            probe(p, bucketKey(c1, std::nullopt));
            if (p + l1 < hay.size()) probe(p, bucketKey(c1, scalarAt(hay, p + l1, l2)));
        }
        p += l1;
    }
    return found;
}

bool isAsciiAlphanumericByte(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The word-boundary test without segmenting the whole text when it can be avoided. A match
// lies on character boundaries, so the neighbour is a lone ASCII letter or digit exactly when
// that byte is one and a character boundary follows (or precedes) it. NormalizedText knows
// boundaries that are also normalization-segment starts; anything else asks the full layout.
template <typename LayoutOf>
bool isBoundaryFree(const text::NormalizedText& normalized, LayoutOf&& layoutOf, text::ByteRange r) {
    const std::string_view s = normalized.original();
    auto wordCharacterAt = [&](std::size_t first, std::size_t boundaryToCheck, bool before) {
        if (!isAsciiAlphanumericByte(s[first])) return false;
        if (boundaryToCheck == 0 || boundaryToCheck == s.size() || normalized.toNormalized(boundaryToCheck))
            return true;
        const TextLayout& layout = layoutOf();
        return text::isAsciiWordCharacter(before ? layout.characterBefore(r.start)
                                                 : layout.characterAfter(r.end));
    };
    if (r.start > 0 && wordCharacterAt(r.start - 1, r.start - 1, true)) return false;
    if (r.end < s.size() && wordCharacterAt(r.end, r.end + 1, false)) return false;
    return true;
}

}  // namespace

ReplacementReport applyLocalReplacements(std::string_view textValue,
                                         const std::vector<DictionaryEntry>& entries,
                                         bool allowKanjiReadingMatch, const TextSet& additionalProtectedTerms,
                                         const JapaneseTokenizer* tokenizer) {
    ReplacementReport unchanged{std::string(textValue), {}};
    if (textValue.empty() || (entries.empty() && additionalProtectedTerms.empty())) return unchanged;

    NeedleTable needles(2 * entries.size() + additionalProtectedTerms.size());
    std::vector<NeedleUse> aliasUses;
    std::vector<ReadingSource> readingSources;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const DictionaryEntry& e = entries[i];
        if (!e.alias || e.alias->empty()) continue;
        const std::uint32_t id = needles.idOf(text::nfc(*e.alias));
        needles[id].isAlias = true;
        aliasUses.push_back({id, text::isASCIIAlphanumericOnly(*e.alias), literalAlias, static_cast<int>(i),
                             &e.term, &*e.alias});
        if (qualifiesForReading(e)) readingSources.push_back({static_cast<int>(i), &e});
    }
    if (aliasUses.empty() && additionalProtectedTerms.empty()) return unchanged;

    std::vector<NeedleUse> uses;
    uses.reserve(entries.size() + additionalProtectedTerms.size() + aliasUses.size());
    for (const std::string& term : additionalProtectedTerms) {
        if (term.empty()) continue;
        const std::uint32_t id = needles.idOf(text::nfc(term));
        if (needles[id].isProtected) continue;
        needles[id].isProtected = true;
        uses.push_back({id, text::isASCIIAlphanumericOnly(term), protectedSpan, -1, nullptr, &term});
    }
    for (const DictionaryEntry& e : entries) {
        if (!e.alias || e.alias->empty() || e.term.empty()) continue;
        const std::uint32_t id = needles.idOf(text::nfc(e.term));
        // A term that is itself some alias gets rewritten, so it must not shield itself.
        if (needles[id].isAlias || needles[id].isProtected) continue;
        needles[id].isProtected = true;
        uses.push_back({id, false, protectedSpan, -1, nullptr, &e.term});
    }
    uses.insert(uses.end(), aliasUses.begin(), aliasUses.end());

    const text::NormalizedText normalized(textValue);
    const std::vector<Occurrence> occurrences = findAllNeedles(normalized, needles.forms());

    // Group by needle, keeping text order within each group.
    const std::size_t needleCount = needles.forms().size();
    std::vector<std::uint32_t> groupStart(needleCount + 1, 0);
    for (const Occurrence& o : occurrences) ++groupStart[o.needle + 1];
    for (std::size_t n = 0; n < needleCount; ++n) groupStart[n + 1] += groupStart[n];
    std::vector<text::ByteRange> grouped(occurrences.size());
    {
        std::vector<std::uint32_t> fill(groupStart.begin(), groupStart.end() - 1);
        for (const Occurrence& o : occurrences) grouped[fill[o.needle]++] = o.range;
    }

    std::unique_ptr<TextLayout> layout;
    auto layoutOf = [&]() -> const TextLayout& {
        if (!layout) layout = std::make_unique<TextLayout>(textValue, normalized.characterBoundaries());
        return *layout;
    };

    std::vector<UnifiedCandidate> candidates;
    for (const NeedleUse& use : uses) {
        std::size_t spanLength = 0;
        for (std::size_t k = groupStart[use.needle]; k < groupStart[use.needle + 1]; ++k) {
            const text::ByteRange r = grouped[k];
            if (use.requiresBoundary && !isBoundaryFree(normalized, layoutOf, r)) continue;
            if (spanLength == 0) spanLength = text::characterCount(*use.spelling);
            candidates.push_back({r, spanLength, use.tier, use.orderIndex, use.replacement});
        }
    }

    if (!readingSources.empty() && tokenizer)
        ReadingMatcher::appendCandidates(layoutOf(), readingSources, allowKanjiReadingMatch, *tokenizer,
                                         candidates);

    if (candidates.empty()) return unchanged;
    return resolveCandidates(textValue, candidates);
}

// ---- The direct rendering --------------------------------------------------------------------

namespace {

void addLiteralCandidates(const text::NormalizedText& haystack, const TextLayout& layout,
                          const std::string& needle, bool requiresBoundary, int tier, int orderIndex,
                          const std::string* replacement, std::vector<UnifiedCandidate>& out) {
    for (const text::ByteRange r : haystack.findAll(needle)) {
        if (requiresBoundary && (text::isAsciiWordCharacter(layout.characterBefore(r.start)) ||
                                 text::isAsciiWordCharacter(layout.characterAfter(r.end))))
            continue;
        out.push_back({r, text::characterCount(needle), tier, orderIndex, replacement});
    }
}

}  // namespace

ReplacementReport applyLocalReplacementsNaively(std::string_view textValue,
                                                const std::vector<DictionaryEntry>& entries,
                                                bool allowKanjiReadingMatch,
                                                const TextSet& additionalProtectedTerms,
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
        if (e.alias && text::characterCount(*e.alias) > 1 && !e.term.empty() &&
            text::isPureJapaneseKana(*e.alias))
            readingSources.push_back({static_cast<int>(i), &e});
    }
    if (ruleIndices.empty() && additionalProtectedTerms.empty()) return unchanged;

    const text::NormalizedText haystack(textValue);
    const TextLayout layout(textValue, haystack.characterBoundaries());
    std::vector<UnifiedCandidate> candidates;
    TextSet protectedTexts;
    for (const std::string& term : additionalProtectedTerms) {
        if (term.empty() || protectedTexts.count(term)) continue;
        protectedTexts.insert(term);
        addLiteralCandidates(haystack, layout, term, text::isASCIIAlphanumericOnly(term), protectedSpan, -1,
                             nullptr, candidates);
    }
    for (const DictionaryEntry& e : entries) {
        if (!e.alias || e.alias->empty() || e.term.empty()) continue;
        if (aliasTexts.count(e.term) || protectedTexts.count(e.term)) continue;
        protectedTexts.insert(e.term);
        addLiteralCandidates(haystack, layout, e.term, false, protectedSpan, -1, nullptr, candidates);
    }
    for (int i : ruleIndices) {
        const DictionaryEntry& e = entries[static_cast<std::size_t>(i)];
        addLiteralCandidates(haystack, layout, *e.alias, text::isASCIIAlphanumericOnly(*e.alias),
                             literalAlias, i, &e.term, candidates);
    }
    if (!readingSources.empty() && tokenizer)
        ReadingMatcher::appendCandidatesNaively(layout, readingSources, allowKanjiReadingMatch, *tokenizer,
                                                candidates);

    if (candidates.empty()) return unchanged;

    // Plain greedy selection with a pairwise overlap test.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const UnifiedCandidate& a, const UnifiedCandidate& b) {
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
    std::sort(rewrites.begin(), rewrites.end(), [](const UnifiedCandidate& a, const UnifiedCandidate& b) {
        return a.range.start < b.range.start;
    });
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
