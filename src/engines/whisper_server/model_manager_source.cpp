#include "engines/whisper_server/model_manager_source.h"

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace nupo {

namespace {

std::optional<LanguagePreset> presetOf(const SpeechLanguage& language) {
    if (language.code == "ja") return LanguagePreset::japanese;
    if (language.code == "en") return LanguagePreset::english;
    return std::nullopt;
}

Task<void> installFor(ModelManager& manager, SpeechLanguage language, SpeechModelInstallObserver onProgress) {
    const std::optional<LanguagePreset> preset = presetOf(language);
    const SpeechModelEntry* entry = preset ? manager.catalogue().recommended(*preset) : nullptr;
    if (!entry) {
        throw ModelError::unsupportedLanguage(language.code);
    }
    const std::string name = entry->name;
    Registration listening = manager.observe([name, onProgress](const ModelManagerEvent& event) {
        const auto* progressed = std::get_if<ModelInstallProgressed>(&event);
        if (!onProgress || !progressed || progressed->name != name) return;
        onProgress(
            SpeechModelInstallProgress{progressed->progress.receivedBytes, progressed->progress.totalBytes});
    });
    co_await manager.install(name);
}

}  // namespace

WhisperModelSource whisperModelsFrom(ModelManager& manager) {
    WhisperModelSource source;
    source.modelFile = [&manager]() -> std::optional<std::filesystem::path> {
        if (auto file = manager.modelFileFor(LanguagePreset::japanese)) return file;
        return manager.modelFileFor(LanguagePreset::english);
    };
    source.canInstall = [&manager](const SpeechLanguage& language) {
        const std::optional<LanguagePreset> preset = presetOf(language);
        return preset && manager.catalogue().recommended(*preset) != nullptr;
    };
    source.install = [&manager](SpeechLanguage language, SpeechModelInstallObserver onProgress) {
        return installFor(manager, std::move(language), std::move(onProgress));
    };
    return source;
}

}  // namespace nupo
