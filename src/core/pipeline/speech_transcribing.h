#pragma once
// What the pipeline needs from a speech recogniser.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/async/task.h"

namespace nupo {

class SpeechTranscribing {
public:
    virtual ~SpeechTranscribing() = default;

    // Recognises the whole file in `localeIdentifier` ("ja-JP", "en-US"), biased towards
    // `contextualTerms`, and returns the transcript. Its errors reach the pipeline's caller
    // unchanged; a cancelled task must end with CancellationError.
    virtual Task<std::string> transcribe(std::filesystem::path audioFileURL, std::string localeIdentifier,
                                         std::vector<std::string> contextualTerms) = 0;

    // Why no transcription can work at all as things are set up (no engine program, model or
    // server address), in the user's words; nullopt when one may. Answers at once, so that a
    // dictation can be refused before anything is recorded.
    virtual std::optional<std::string> unavailableReason() const { return std::nullopt; }
};

}  // namespace nupo
