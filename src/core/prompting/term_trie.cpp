#include "core/prompting/term_trie.h"

#include <algorithm>

#include "core/text/text.h"

namespace nupo {
namespace {

bool unitLess(const std::pair<char16_t, int32_t>& edge, char16_t unit) { return edge.first < unit; }

}  // namespace

TermTrie::TermTrie(const std::vector<std::string>& terms) : nodes_(1) {
    // UTF-8 bytes bound the UTF-16 units, hence the node count: no regrowth while inserting.
    std::size_t units = 1;
    for (const std::string& term : terms) {
        units += term.size();
    }
    nodes_.reserve(units);
    for (const std::string& term : terms) {
        if (term.empty()) {
            continue;
        }
        const std::u16string units = text::toUtf16(term);
        insert(units, text::isASCIIAlphanumericOnly(term));
    }
}

void TermTrie::insert(std::u16string_view term, bool bounded) {
    if (term.empty()) {
        return;
    }
    int32_t node = 0;
    for (const char16_t unit : term) {
        auto& edges = nodes_[static_cast<std::size_t>(node)].children;
        auto it = std::lower_bound(edges.begin(), edges.end(), unit, unitLess);
        if (it != edges.end() && it->first == unit) {
            node = it->second;
            continue;
        }
        const auto created = static_cast<int32_t>(nodes_.size());
        edges.insert(it, {unit, created});
        nodes_.emplace_back();  // invalidates `edges`, which is not used again
        node = created;
    }
    const auto length = static_cast<int32_t>(term.size());
    Node& last = nodes_[static_cast<std::size_t>(node)];
    int32_t& slot = bounded ? last.boundedLength : last.exactLength;
    if (slot < length) {
        slot = length;
    }
    isEmpty_ = false;
}

int32_t TermTrie::child(int32_t node, char16_t unit) const {
    const auto& edges = nodes_[static_cast<std::size_t>(node)].children;
    auto it = std::lower_bound(edges.begin(), edges.end(), unit, unitLess);
    return it != edges.end() && it->first == unit ? it->second : -1;
}

void TermTrie::collectMatches(const icu::UnicodeString& text, std::vector<UTF16Interval>& into) const {
    if (isEmpty_) {
        return;
    }
    const int32_t length = text.length();
    const char16_t* units = text.getBuffer();
    if (units == nullptr) {
        return;
    }
    for (int32_t p = 0; p < length; ++p) {
        int32_t node = 0;
        for (int32_t i = p; i < length; ++i) {
            node = child(node, units[i]);
            if (node < 0) {
                break;
            }
            const Node& reached = nodes_[static_cast<std::size_t>(node)];
            if (reached.exactLength > 0) {
                into.push_back({p, p + reached.exactLength});
            }
            if (reached.boundedLength > 0) {
                const int32_t end = p + reached.boundedLength;
                const bool openBefore = p == 0 || !text::isAsciiWordCharacter(units[p - 1]);
                const bool openAfter = end >= length || !text::isAsciiWordCharacter(units[end]);
                if (openBefore && openAfter) {
                    into.push_back({p, end});
                }
            }
        }
    }
}

}  // namespace nupo
