#include "engines/whisper_server/whisper_server_recognizer.h"

#include <cerrno>
#include <fstream>
#include <system_error>
#include <utility>

namespace nupo {

namespace {

class WhisperTranscription final : public SpeechTranscription {
public:
    WhisperTranscription(WorkerPool& workers, WhisperServer& server,
                         std::shared_ptr<const RecordingDecoder> decoder, WhisperClientOptions options,
                         SpeechTranscriptionRequest request)
        : workers_(workers),
          server_(server),
          decoder_(std::move(decoder)),
          options_(std::move(options)),
          request_(std::move(request)) {}

    ~WhisperTranscription() override { stop_.cancel(); }

    Task<std::optional<SpeechTranscriptionResult>> nextResult() override {
        if (stop_.isCancelled()) co_return std::nullopt;
        if (!fetched_) {
            fetched_ = true;
            co_await fetch();
        }
        if (next_ < transcript_.segments.size()) {
            SpeechTranscriptionResult result{transcript_.segments[next_].text, true};
            ++next_;
            co_return result;
        }
        co_return std::nullopt;
    }

    void cancel() override { stop_.cancel(); }

private:
    Task<void> fetch() {
        // Whoever stops waiting for the answer stops the request as well.
        const CancellationToken waiting = co_await currentCancellation();
        auto link = waiting.onCancel([stop = stop_] { stop.cancel(); });

        const std::string baseUrl = co_await server_.ready();
        auto job = [client = WhisperClient(options_), decoder = decoder_, baseUrl, request = request_,
                    stop = stop_.token()](const CancellationToken&) {
            return client.transcribeFile(*decoder, baseUrl, request.audioFile, request.language.code,
                                         request.hints, stop);
        };
        transcript_ = co_await runOnWorker(workers_, std::move(job));
    }

    WorkerPool& workers_;
    WhisperServer& server_;
    std::shared_ptr<const RecordingDecoder> decoder_;
    WhisperClientOptions options_;
    SpeechTranscriptionRequest request_;
    CancellationSource stop_;
    bool fetched_ = false;
    WhisperTranscript transcript_;
    std::size_t next_ = 0;
};

}  // namespace

WhisperServerRecognizer::WhisperServerRecognizer(WorkerPool& workers, WhisperServer& server,
                                                 std::shared_ptr<const RecordingDecoder> decoder,
                                                 WhisperClientOptions options)
    : workers_(workers), server_(server), decoder_(std::move(decoder)), options_(std::move(options)) {}

Task<std::vector<SpeechLanguage>> WhisperServerRecognizer::supportedLanguages() {
    co_return server_.supportedLanguages();
}

Task<SpeechModelState> WhisperServerRecognizer::modelState(SpeechLanguage language) {
    co_return server_.modelState(language);
}

Task<void> WhisperServerRecognizer::installModel(SpeechLanguage language,
                                                 SpeechModelInstallObserver onProgress) {
    co_await server_.installModel(std::move(language), std::move(onProgress));
}

Task<std::shared_ptr<SpeechTranscription>> WhisperServerRecognizer::startTranscription(
    SpeechTranscriptionRequest request) {
    std::ifstream probe(request.audioFile, std::ios::binary);
    if (!probe) {
        throw std::system_error(errno ? errno : ENOENT, std::generic_category(),
                                "録音ファイルを開けません（" + request.audioFile.string() + "）");
    }
    WhisperClientOptions options = options_;
    options.api = server_.api();
    co_return std::make_shared<WhisperTranscription>(workers_, server_, decoder_, std::move(options),
                                                     std::move(request));
}

}  // namespace nupo
