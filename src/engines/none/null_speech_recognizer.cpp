#include "engines/none/null_speech_recognizer.h"

#include <stdexcept>

namespace nupo {

namespace {

constexpr const char* noEngine = "この版には音声認識エンジンが入っていません";

}  // namespace

Task<std::vector<SpeechLanguage>> NullSpeechRecognizer::supportedLanguages() {
    co_return std::vector<SpeechLanguage>{};
}

Task<SpeechModelState> NullSpeechRecognizer::modelState(SpeechLanguage) {
    co_return SpeechModelState::notInstalled;
}

Task<void> NullSpeechRecognizer::installModel(SpeechLanguage, SpeechModelInstallObserver) {
    throw std::runtime_error(noEngine);
    co_return;
}

Task<std::shared_ptr<SpeechTranscription>> NullSpeechRecognizer::startTranscription(
    SpeechTranscriptionRequest) {
    throw std::runtime_error(noEngine);
    co_return nullptr;
}

}  // namespace nupo
