#pragma once
// Turns a recorded file into text with the local speech recogniser, biased toward the user's
// dictionary terms, within a time limit; also reports and installs the recognition models.
// Holds no state of its own: every call builds what it needs and releases it.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/ports/speech_recognizer.h"
#include "core/async/task.h"
#include "core/model/instant.h"
#include "core/model/speech_model_status.h"
#include "core/pipeline/speech_transcribing.h"

namespace nupo {

class LocalSpeechTranscriber final : public SpeechTranscribing {
public:
    static constexpr Duration recognitionTimeLimit = std::chrono::seconds(45);
    static constexpr const char* japaneseLocaleIdentifier = "ja-JP";
    static constexpr const char* englishLocaleIdentifier = "en-US";

    explicit LocalSpeechTranscriber(SpeechRecognizer& recognizer) : recognizer_(recognizer) {}

    // The final results' text joined without separators, untrimmed (possibly empty). Throws
    // LocalDictationError, CancellationError, or the engine's error for the analysis context
    // and the audio file.
    Task<std::string> transcribe(std::filesystem::path audioFileURL, std::string localeIdentifier,
                                 std::vector<std::string> contextualTerms) override;

    // Support and installation of ja-JP and en-US. Never fails: a query the engine cannot
    // answer counts as "no".
    Task<SpeechModelStatus> checkModelStatus();

    // Returns once the locale's model is installed (and reserved for us when it had to be
    // installed). Throws LocalDictationError for an unsupported locale, or the engine's error.
    Task<void> downloadModel(std::string localeIdentifier);

private:
    Task<bool> isLocaleInstalled(const SpeechLocale& locale, const SpeechTranscriptionModule& module,
                                 std::optional<std::vector<SpeechLocale>> cachedInstalledLocales);

    SpeechRecognizer& recognizer_;
};

}  // namespace nupo
