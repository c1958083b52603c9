#pragma once
// The settings window's speech-model service over the model manager: the status comes from the
// installed files, and downloading a locale's model installs the catalogue's recommendation for
// that language ("ja-JP" and "en-US" both get the multilingual model by default).

#include <string>

#include "app/models/model_manager.h"
#include "app/settings/speech_model_service.h"

namespace nupo {

class ManagedSpeechModels final : public SpeechModelService {
public:
    explicit ManagedSpeechModels(ModelManager& manager) : manager_(manager) {}

    Task<SpeechModelStatus> checkModelStatus() override;
    // Throws ModelError (unsupportedLanguage for a locale of another language, or why the
    // install failed) or CancellationError.
    Task<void> downloadModel(std::string localeIdentifier) override;

private:
    ModelManager& manager_;
};

}  // namespace nupo
