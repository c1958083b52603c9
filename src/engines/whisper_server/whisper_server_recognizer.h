#pragma once
// The speech recogniser over a whisper server: languages and models as the server says, and
// each transcription one request (decode, post, parse) run on a worker, whose kept segments
// are then yielded one by one as final results. Cancelling the transcription, or the task
// waiting for its result, aborts the transfer.

#include <memory>

#include "app/ports/speech_recognizer.h"
#include "core/async/worker_pool.h"
#include "engines/whisper_server/whisper_client.h"
#include "engines/whisper_server/whisper_server.h"

namespace nupo {

class WhisperServerRecognizer final : public SpeechRecognizer {
public:
    // The pool and the server must outlive the recogniser and its transcriptions; each
    // transcription keeps the decoder for as long as it decodes. The options' api is replaced
    // by the server's.
    WhisperServerRecognizer(WorkerPool& workers, WhisperServer& server,
                            std::shared_ptr<const RecordingDecoder> decoder,
                            WhisperClientOptions options = {});

    std::optional<std::string> unavailableReason() const override { return server_.unavailableReason(); }
    Task<std::vector<SpeechLanguage>> supportedLanguages() override;
    Task<SpeechModelState> modelState(SpeechLanguage language) override;
    Task<void> installModel(SpeechLanguage language, SpeechModelInstallObserver onProgress) override;
    // Throws std::system_error when the file cannot be read.
    Task<std::shared_ptr<SpeechTranscription>> startTranscription(
        SpeechTranscriptionRequest request) override;

private:
    WorkerPool& workers_;
    WhisperServer& server_;
    std::shared_ptr<const RecordingDecoder> decoder_;
    WhisperClientOptions options_;
};

}  // namespace nupo
