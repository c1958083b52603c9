#pragma once
// The user's protected terms as a trie over UTF-16 code units, so that match offsets compare
// directly with the filler patterns' offsets.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <unicode/unistr.h>

namespace nupo {

// Half-open range [start, end) of UTF-16 offsets.
struct UTF16Interval {
    int32_t start = 0;
    int32_t end = 0;

    bool operator==(const UTF16Interval&) const = default;
};

class TermTrie {
public:
    struct Node {
        // Child per code unit, sorted by unit.
        std::vector<std::pair<char16_t, int32_t>> children;
        // Length of a term ending here that matches anywhere, else 0.
        int32_t exactLength = 0;
        // Length of an ASCII alphanumeric term ending here; it matches only between ASCII word
        // boundaries (so "AI" is not found inside "MAIL"). Else 0.
        int32_t boundedLength = 0;

        bool operator==(const Node&) const = default;
    };

    // Terms are UTF-8; empty ones are ignored.
    explicit TermTrie(const std::vector<std::string>& terms);

    // Adds every occurrence of every term, overlapping ones included, in order of start.
    void collectMatches(const icu::UnicodeString& text, std::vector<UTF16Interval>& into) const;

    // Node 0 is the root.
    const std::vector<Node>& nodes() const noexcept { return nodes_; }
    bool isEmpty() const noexcept { return isEmpty_; }

private:
    void insert(std::u16string_view term, bool bounded);
    int32_t child(int32_t node, char16_t unit) const;

    std::vector<Node> nodes_;
    bool isEmpty_ = true;
};

}  // namespace nupo
