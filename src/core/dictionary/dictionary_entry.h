#pragma once

#include <optional>
#include <string>

namespace nupo {

// One dictionary line: the spelling to produce and, optionally, the text it replaces.
struct DictionaryEntry {
    std::string term;
    std::optional<std::string> alias;

    bool operator==(const DictionaryEntry&) const = default;
};

}  // namespace nupo
