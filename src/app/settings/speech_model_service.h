#pragma once
// What the settings window asks about the offline speech models: which are installed and
// supported, and installing one. The transcriber serves it; tests script it.

#include <string>

#include "core/async/task.h"
#include "core/model/speech_model_status.h"

namespace nupo {

class LocalSpeechTranscriber;

class SpeechModelService {
public:
    virtual ~SpeechModelService() = default;
    // Never fails (a question the engine cannot answer counts as "no").
    virtual Task<SpeechModelStatus> checkModelStatus() = 0;
    // Returns once the locale's model is installed; throws the reason otherwise.
    virtual Task<void> downloadModel(std::string localeIdentifier) = 0;
};

// The transcriber's own operations behind the interface.
class TranscriberSpeechModels final : public SpeechModelService {
public:
    explicit TranscriberSpeechModels(LocalSpeechTranscriber& transcriber) : transcriber_(transcriber) {}

    Task<SpeechModelStatus> checkModelStatus() override;
    Task<void> downloadModel(std::string localeIdentifier) override;

private:
    LocalSpeechTranscriber& transcriber_;
};

}  // namespace nupo
