#pragma once
// Turns a recorded file into text with the local speech recogniser, biased toward the user's
// dictionary terms, within a time limit; also reports and installs the recognition models.
// Holds no state of its own: every call builds what it needs and releases it.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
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
    // LocalDictationError, CancellationError, or the engine's error when the transcription
    // cannot start.
    Task<std::string> transcribe(std::filesystem::path audioFileURL, std::string localeIdentifier,
                                 std::vector<std::string> contextualTerms) override;

    // The recogniser's own answer.
    std::optional<std::string> unavailableReason() const override { return recognizer_.unavailableReason(); }

    // Support and installation of ja-JP and en-US. Never fails: a query the engine cannot
    // answer counts as "no".
    Task<SpeechModelStatus> checkModelStatus();

    // Returns once the locale's model is installed. Throws LocalDictationError for an
    // unsupported locale, or the engine's error. `onProgress` hears the download's progress.
    Task<void> downloadModel(std::string localeIdentifier);
    Task<void> downloadModel(std::string localeIdentifier, SpeechModelInstallObserver onProgress);

    // The engine's language equivalent to a locale identifier ("ja-JP", "ja_jp", "JA" all
    // match "ja"), or nullopt.
    static std::optional<SpeechLanguage> equivalentLanguage(std::string_view localeIdentifier,
                                                            const std::vector<SpeechLanguage>& supported);

private:
    Task<bool> isLanguageInstalled(const SpeechLanguage& language);

    SpeechRecognizer& recognizer_;
};

}  // namespace nupo
