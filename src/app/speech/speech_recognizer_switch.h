#pragma once
// The speech recogniser the program uses while the user may change which one that is: the
// transcriber holds this one object, and the engine settings hand it another engine. A
// transcription or an installation keeps the engine it began on alive until it ends, so work
// in flight finishes (or is cancelled) where it began; the old engine goes after that.
//
// Main-thread only, like every recogniser.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ports/speech_recognizer.h"

namespace nupo {

class SpeechRecognizerSwitch final : public SpeechRecognizer {
public:
    // `engine` must not be null (std::invalid_argument).
    explicit SpeechRecognizerSwitch(std::shared_ptr<SpeechRecognizer> engine);

    // Later calls use `engine` (not null).
    void replace(std::shared_ptr<SpeechRecognizer> engine);
    const std::shared_ptr<SpeechRecognizer>& current() const noexcept { return engine_; }

    std::optional<std::string> unavailableReason() const override;
    Task<std::vector<SpeechLanguage>> supportedLanguages() override;
    Task<SpeechModelState> modelState(SpeechLanguage language) override;
    Task<void> installModel(SpeechLanguage language, SpeechModelInstallObserver onProgress) override;
    Task<std::shared_ptr<SpeechTranscription>> startTranscription(
        SpeechTranscriptionRequest request) override;

private:
    std::shared_ptr<SpeechRecognizer> engine_;
};

}  // namespace nupo
