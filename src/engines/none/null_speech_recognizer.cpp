#include "engines/none/null_speech_recognizer.h"

#include <stdexcept>

namespace nupo {

namespace {

constexpr const char* noEngine = "no speech recognition engine in this build";

// A module for a locale the engine does not know: its results end at once.
class EmptyModule final : public SpeechTranscriptionModule {
public:
    explicit EmptyModule(SpeechLocale locale) : locale_(std::move(locale)) {}
    SpeechLocale locale() const override { return locale_; }
    Task<std::optional<SpeechTranscriptionResult>> nextResult() override { co_return std::nullopt; }

private:
    SpeechLocale locale_;
};

}  // namespace

Task<std::optional<SpeechLocale>> NullSpeechRecognizer::supportedLocale(std::string) { co_return std::nullopt; }

Task<std::vector<SpeechLocale>> NullSpeechRecognizer::installedLocales() { co_return std::vector<SpeechLocale>{}; }

std::shared_ptr<SpeechTranscriptionModule> NullSpeechRecognizer::makeTranscriptionModule(
    const SpeechLocale& locale, SpeechTranscriberPreset) {
    return std::make_shared<EmptyModule>(locale);
}

Task<AssetStatus> NullSpeechRecognizer::assetStatus(const SpeechTranscriptionModule&) {
    co_return AssetStatus::unsupported;
}

Task<std::vector<SpeechLocale>> NullSpeechRecognizer::reservedLocales() { co_return std::vector<SpeechLocale>{}; }

Task<void> NullSpeechRecognizer::reserve(SpeechLocale) {
    throw std::runtime_error(noEngine);
    co_return;
}

Task<std::unique_ptr<AssetInstallationRequest>> NullSpeechRecognizer::assetInstallationRequest(
    const SpeechTranscriptionModule&) {
    throw std::runtime_error(noEngine);
    co_return nullptr;
}

std::shared_ptr<SpeechAnalyzer> NullSpeechRecognizer::makeAnalyzer(
    std::vector<std::shared_ptr<SpeechTranscriptionModule>>, SpeechAnalyzerOptions) {
    throw std::runtime_error(noEngine);
}

std::shared_ptr<SpeechAudioFile> NullSpeechRecognizer::openAudioFile(const std::filesystem::path&) {
    throw std::runtime_error(noEngine);
}

}  // namespace nupo
