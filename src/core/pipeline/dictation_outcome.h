#pragma once

#include <string>

namespace nupo {

// The result of one dictation run.
struct DictationOutcome {
    std::string rawText;    // the transcript, trimmed
    std::string finalText;  // what gets inserted
    bool wasPolished = false;

    bool operator==(const DictationOutcome&) const = default;
};

}  // namespace nupo
