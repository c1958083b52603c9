#pragma once
// What the pipeline needs from a speech recogniser.

#include <filesystem>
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
};

}  // namespace nupo
