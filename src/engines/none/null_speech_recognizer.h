#pragma once
// The recogniser of a build without a speech engine: it supports no locale, so the
// transcriber reports every language as unsupported and the status as all false.

#include "app/ports/speech_recognizer.h"

namespace nupo {

class NullSpeechRecognizer final : public SpeechRecognizer {
public:
    Task<std::optional<SpeechLocale>> supportedLocale(std::string identifier) override;
    Task<std::vector<SpeechLocale>> installedLocales() override;
    std::shared_ptr<SpeechTranscriptionModule> makeTranscriptionModule(
        const SpeechLocale& locale, SpeechTranscriberPreset preset) override;
    Task<AssetStatus> assetStatus(const SpeechTranscriptionModule& module) override;
    Task<std::vector<SpeechLocale>> reservedLocales() override;
    Task<void> reserve(SpeechLocale locale) override;
    Task<std::unique_ptr<AssetInstallationRequest>> assetInstallationRequest(
        const SpeechTranscriptionModule& module) override;
    std::shared_ptr<SpeechAnalyzer> makeAnalyzer(
        std::vector<std::shared_ptr<SpeechTranscriptionModule>> modules,
        SpeechAnalyzerOptions options) override;
    std::shared_ptr<SpeechAudioFile> openAudioFile(const std::filesystem::path& path) override;
};

}  // namespace nupo
