#pragma once
// The recogniser of a build without a speech engine: it supports no language, so the
// transcriber reports every language as unsupported and the status as all false.

#include "app/ports/speech_recognizer.h"

namespace nupo {

class NullSpeechRecognizer final : public SpeechRecognizer {
public:
    Task<std::vector<SpeechLanguage>> supportedLanguages() override;
    Task<SpeechModelState> modelState(SpeechLanguage language) override;
    Task<void> installModel(SpeechLanguage language, SpeechModelInstallObserver onProgress) override;
    Task<std::shared_ptr<SpeechTranscription>> startTranscription(
        SpeechTranscriptionRequest request) override;
};

}  // namespace nupo
