#include "app/settings/speech_model_service.h"

#include <utility>

#include "app/speech/local_speech_transcriber.h"

namespace nupo {

Task<SpeechModelStatus> TranscriberSpeechModels::checkModelStatus() {
    return transcriber_.checkModelStatus();
}

Task<void> TranscriberSpeechModels::downloadModel(std::string localeIdentifier) {
    return transcriber_.downloadModel(std::move(localeIdentifier));
}

}  // namespace nupo
