#pragma once
// One transcription over HTTP, start to end: the recording decoded to 16 kHz mono WAV, posted
// as a multipart form (file, language, prompt, response_format=verbose_json, temperature=0,
// and the model name for OpenAI-style servers), and the answer read into segments.
//
// Blocking and stateless, so any thread may call it: the engine runs it on a worker. A
// cancelled token aborts the transfer within a poll interval (the connection is closed);
// every other way it can fail is a WhisperError with a sentence for the user.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/ports/recording_decoder.h"
#include "core/async/cancellation.h"
#include "core/model/instant.h"
#include "engines/whisper_server/whisper_protocol.h"

namespace nupo {

struct WhisperClientOptions {
    WhisperApi api = WhisperApi::inference;
    // The "model" form field of the OpenAI-style endpoint (whisper.cpp ignores it).
    std::string model = "whisper-1";
    // Audio and text go to this PC's own servers only, unless the user allowed others.
    bool allowOtherHosts = false;
    WhisperDecoding decoding;
    double noSpeechThreshold = whisper::defaultNoSpeechThreshold;
    double logProbabilityThreshold = whisper::defaultLogProbabilityThreshold;
    std::size_t promptCharacterLimit = whisper::defaultPromptCharacterLimit;
    Duration connectTimeout = std::chrono::seconds(5);
    // The whole exchange; the transcriber's own limit is shorter, this bounds a lone request.
    Duration requestTimeout = std::chrono::seconds(90);
    std::size_t maxResponseBytes = std::size_t{4} << 20;
    AudioDecodeLimits decodeLimits;
};

class WhisperClient {
public:
    // How often a transfer looks at its token when nothing else wakes it.
    static constexpr Duration cancellationPoll = std::chrono::milliseconds(20);

    explicit WhisperClient(WhisperClientOptions options = {});

    const WhisperClientOptions& options() const noexcept { return options_; }

    // The recording is read back through `decoder`.
    WhisperTranscript transcribeFile(const RecordingDecoder& decoder, const std::string& baseUrl,
                                     const std::filesystem::path& file, const std::string& languageCode,
                                     const std::vector<std::string>& hints,
                                     const CancellationToken& token) const;
    // The same from a WAV already in memory and a prompt already built.
    WhisperTranscript transcribeWav(const std::string& baseUrl, std::span<const std::uint8_t> wav,
                                    const std::string& languageCode, const std::string& prompt,
                                    const CancellationToken& token) const;

    // GET `url`: the answer's status, or nullopt when nothing answered within `timeout`.
    std::optional<long> probe(const std::string& url, Duration timeout, const CancellationToken& token) const;

    // Throws WhisperError (invalidUrl, notLoopback) for an address we must not post to.
    static void checkServerUrl(const std::string& url, bool allowOtherHosts);

private:
    // One POST of the clip (`seconds` long) with these decoding settings.
    WhisperTranscript post(const std::string& baseUrl, std::span<const std::uint8_t> wav, double seconds,
                           const std::string& languageCode, const std::string& prompt,
                           const WhisperDecoding& decoding, const CancellationToken& token) const;

    WhisperClientOptions options_;
};

}  // namespace nupo
