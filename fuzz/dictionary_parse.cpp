// Dictionary parsing on arbitrary bytes: never crashes, and on valid UTF-8 every entry obeys
// the file's rules and survives being written out and parsed again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/dictionary/dictionary_store.h"
#include "core/text/text.h"

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool isTrimmed(std::string_view s) { return nupo::text::trimView(s) == s; }

bool hasLineBreak(std::string_view s) {
    for (char32_t scalar : nupo::text::toScalars(s)) {
        if (nupo::text::isMember(scalar, nupo::text::CharSet::newlines)) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto entries = nupo::DictionaryStore::parse(input);
    check(entries.size() <= nupo::DictionaryStore::maxTerms);
    if (!nupo::text::isValidUtf8(input)) {
        return 0;
    }

    std::unordered_set<std::string> plainTerms;
    std::unordered_set<std::string> aliases;
    // A leading byte order mark is skipped, so an entry that itself begins with one (after a
    // first one in the input) is written behind a mark of its own.
    std::string written = "\xEF\xBB\xBF";
    for (const auto& entry : entries) {
        check(!entry.term.empty() && isTrimmed(entry.term) && !hasLineBreak(entry.term));
        // Entries are pieces of the input, never rewritten.
        check(input.find(entry.term) != std::string_view::npos);
        if (entry.alias) {
            const std::string& alias = *entry.alias;
            check(!alias.empty() && isTrimmed(alias) && !hasLineBreak(alias));
            check(alias.find("=>") == std::string::npos || !nupo::text::containsCanonical(alias, "=>"));
            check(input.find(alias) != std::string_view::npos);
            check(aliases.insert(nupo::text::nfc(alias)).second);
            written += alias + " => " + entry.term + "\n";
        } else {
            check(plainTerms.insert(nupo::text::nfc(entry.term)).second);
            // A line that begins with an arrow yields a plain term that may itself hold an arrow
            // or begin with "#" (« => a => b », « => #b »); only that form writes it back.
            bool needsArrow = entry.term.find("=>") != std::string::npos || entry.term.front() == '#';
            written += (needsArrow ? "=> " : "") + entry.term + "\n";
        }
    }
    check(nupo::DictionaryStore::parse(written) == entries);
    return 0;
}
