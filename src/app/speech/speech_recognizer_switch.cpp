#include "app/speech/speech_recognizer_switch.h"

#include <stdexcept>
#include <utility>

namespace nupo {

namespace {

// A transcription of an engine that may have been replaced since: it holds the engine
// (declared first, so it goes last) for as long as the transcription lives.
class PinnedTranscription final : public SpeechTranscription {
public:
    PinnedTranscription(std::shared_ptr<SpeechRecognizer> engine, std::shared_ptr<SpeechTranscription> inner)
        : engine_(std::move(engine)), inner_(std::move(inner)) {}

    Task<std::optional<SpeechTranscriptionResult>> nextResult() override { return inner_->nextResult(); }
    void cancel() override { inner_->cancel(); }

private:
    std::shared_ptr<SpeechRecognizer> engine_;
    std::shared_ptr<SpeechTranscription> inner_;
};

}  // namespace

SpeechRecognizerSwitch::SpeechRecognizerSwitch(std::shared_ptr<SpeechRecognizer> engine)
    : engine_(std::move(engine)) {
    if (!engine_) throw std::invalid_argument("SpeechRecognizerSwitch needs an engine");
}

void SpeechRecognizerSwitch::replace(std::shared_ptr<SpeechRecognizer> engine) {
    if (!engine) throw std::invalid_argument("SpeechRecognizerSwitch needs an engine");
    engine_ = std::move(engine);
}

std::optional<std::string> SpeechRecognizerSwitch::unavailableReason() const {
    return engine_->unavailableReason();
}

// Each call is bound to the engine of the moment it is made (tasks start later, when awaited)
// and holds it until it is done.
Task<std::vector<SpeechLanguage>> SpeechRecognizerSwitch::supportedLanguages() {
    return [](std::shared_ptr<SpeechRecognizer> engine) -> Task<std::vector<SpeechLanguage>> {
        co_return co_await engine->supportedLanguages();
    }(engine_);
}

Task<SpeechModelState> SpeechRecognizerSwitch::modelState(SpeechLanguage language) {
    return [](std::shared_ptr<SpeechRecognizer> engine, SpeechLanguage language) -> Task<SpeechModelState> {
        co_return co_await engine->modelState(std::move(language));
    }(engine_, std::move(language));
}

Task<void> SpeechRecognizerSwitch::installModel(SpeechLanguage language,
                                                SpeechModelInstallObserver onProgress) {
    return [](std::shared_ptr<SpeechRecognizer> engine, SpeechLanguage language,
              SpeechModelInstallObserver onProgress) -> Task<void> {
        co_await engine->installModel(std::move(language), std::move(onProgress));
    }(engine_, std::move(language), std::move(onProgress));
}

Task<std::shared_ptr<SpeechTranscription>> SpeechRecognizerSwitch::startTranscription(
    SpeechTranscriptionRequest request) {
    return [](std::shared_ptr<SpeechRecognizer> engine,
              SpeechTranscriptionRequest request) -> Task<std::shared_ptr<SpeechTranscription>> {
        std::shared_ptr<SpeechTranscription> transcription =
            co_await engine->startTranscription(std::move(request));
        co_return std::make_shared<PinnedTranscription>(std::move(engine), std::move(transcription));
    }(engine_, std::move(request));
}

}  // namespace nupo
