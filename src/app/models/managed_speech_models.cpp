#include "app/models/managed_speech_models.h"

#include <optional>

namespace nupo {

Task<SpeechModelStatus> ManagedSpeechModels::checkModelStatus() { co_return manager_.status(); }

Task<void> ManagedSpeechModels::downloadModel(std::string localeIdentifier) {
    const std::optional<LanguagePreset> language = languageOfLocale(localeIdentifier);
    if (!language) throw ModelError::unsupportedLanguage(localeIdentifier);
    co_await manager_.installRecommended(*language);
}

}  // namespace nupo
