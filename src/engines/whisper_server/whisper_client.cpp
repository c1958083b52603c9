#include "engines/whisper_server/whisper_client.h"

#include <memory>
#include <utility>

#include "core/model/engine_settings.h"
#include "engines/http/curl_session.h"
#include "engines/whisper_server/whisper_error.h"

namespace nupo {

namespace {

using Kind = WhisperError::Kind;

struct MimeDeleter {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};

struct Body {
    std::string bytes;
    std::size_t limit = 0;
    bool tooLarge = false;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    auto* body = static_cast<Body*>(user);
    const std::size_t n = size * count;
    if (body->bytes.size() + n > body->limit) {
        body->tooLarge = true;
        return 0;  // aborts the transfer
    }
    body->bytes.append(data, n);
    return n;
}

// A cancellation wakes the wait at once; removing the unfinished transfer closes its
// connection, which is how the servers learn that we gave up.
CURLcode performCancellable(CURL* easy, const CancellationToken& token) {
    return curl::perform(easy, token, WhisperClient::cancellationPoll).value_or(CURLE_RECV_ERROR);
}

// No proxy (the audio must not leave through one) and no redirects (they could lead off this
// PC).
curl::Easy makeEasy(const std::string& url, Body& body, Duration connectTimeout, Duration timeout) {
    curl::Easy easy = curl::makeEasy(url, curl::directOnly);
    if (!easy) throw WhisperError(Kind::other, "音声認識サーバーとの通信を準備できませんでした");
    CURL* e = easy.get();
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, curl::milliseconds(connectTimeout));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, curl::milliseconds(timeout));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &body);
    return easy;
}

WhisperError transferError(CURLcode code, const Body& body, const std::string& url) {
    switch (code) {
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
            return WhisperError(
                Kind::connectionFailed,
                "音声認識サーバー（" + url + "）に接続できません。サーバーが動いているか確認してください");
        case CURLE_OPERATION_TIMEDOUT:
            return WhisperError(Kind::timedOut, "音声認識サーバーが時間内に応答しませんでした");
        case CURLE_WRITE_ERROR:
            if (body.tooLarge)
                return WhisperError(Kind::responseTooLarge, "音声認識サーバーの応答が大きすぎます");
            break;
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
            return WhisperError(Kind::connectionLost, "音声認識サーバーとの接続が途中で切れました");
        default: break;
    }
    return WhisperError(Kind::other, std::string("音声認識サーバーとの通信に失敗しました（") +
                                         curl_easy_strerror(code) + "）");
}

void addField(curl_mime* mime, const char* name, const std::string& value) {
    curl_mimepart* part = curl_mime_addpart(mime);
    curl_mime_name(part, name);
    curl_mime_data(part, value.data(), value.size());
}

}  // namespace

WhisperClient::WhisperClient(WhisperClientOptions options) : options_(std::move(options)) {}

void WhisperClient::checkServerUrl(const std::string& url, bool allowOtherHosts) {
    // The same reading of the address as the settings window's, so that what it accepts is
    // never refused here.
    const EngineUrlCheck check = checkEngineUrl(url, allowOtherHosts);
    if (check.ok()) return;
    if (check.problem == EngineUrlProblem::notThisComputer) {
        throw WhisperError(Kind::notLoopback,
                           "音声認識サーバーの URL「" + url +
                               "」はこの PC の外を指しています。録音を PC の外に送らないため使えません");
    }
    throw WhisperError(Kind::invalidUrl, "音声認識サーバーの URL「" + url + "」が正しくありません");
}

WhisperTranscript WhisperClient::transcribeFile(const RecordingDecoder& decoder, const std::string& baseUrl,
                                                const std::filesystem::path& file,
                                                const std::string& languageCode,
                                                const std::vector<std::string>& hints,
                                                const CancellationToken& token) const {
    checkServerUrl(baseUrl, options_.allowOtherHosts);
    std::vector<std::uint8_t> wav;
    try {
        wav = decoder.decodeToWav(file, token, options_.decodeLimits);
    } catch (const RecordingDecodeError& error) {
        throw WhisperError(Kind::audioUnreadable,
                           std::string("録音を読み取れませんでした（") + error.what() + "）");
    }
    const std::string prompt = whisper::buildPrompt(hints, languageCode, options_.promptCharacterLimit);
    return transcribeWav(baseUrl, wav, languageCode, prompt, token);
}

WhisperTranscript WhisperClient::transcribeWav(const std::string& baseUrl, std::span<const std::uint8_t> wav,
                                               const std::string& languageCode, const std::string& prompt,
                                               const CancellationToken& token) const {
    checkServerUrl(baseUrl, options_.allowOtherHosts);
    const double seconds =
        wav.size() > 44 ? static_cast<double>(wav.size() - 44) / (2.0 * RecordingDecoder::sampleRate) : 0.0;
    WhisperDecoding decoding = options_.decoding;
    WhisperTranscript transcript = post(baseUrl, wav, seconds, languageCode, prompt, decoding, token);
    // Some models (large-v3-turbo) answer nothing at all when given only part of the window:
    // such an empty answer to a fitted request is asked again over the whole window. Segments
    // that were dropped mean the clip was heard and held no speech; over the whole window a
    // model then tends to make up a confident sentence.
    if (transcript.segments.empty() && transcript.droppedSegments == 0 &&
        options_.api == WhisperApi::inference && decoding.fitAudioContext &&
        whisper::audioContextFor(seconds, decoding.audioContextMargin) > 0) {
        decoding.fitAudioContext = false;
        transcript = post(baseUrl, wav, seconds, languageCode, prompt, decoding, token);
    }
    return transcript;
}

WhisperTranscript WhisperClient::post(const std::string& baseUrl, std::span<const std::uint8_t> wav,
                                      double seconds, const std::string& languageCode,
                                      const std::string& prompt, const WhisperDecoding& decoding,
                                      const CancellationToken& token) const {
    token.throwIfCancelled();
    const std::string url = whisper::transcriptionUrl(baseUrl, options_.api);
    Body body;
    body.limit = options_.maxResponseBytes;
    auto easy = makeEasy(url, body, options_.connectTimeout, options_.requestTimeout);

    std::unique_ptr<curl_mime, MimeDeleter> mime(curl_mime_init(easy.get()));
    curl_mimepart* file = curl_mime_addpart(mime.get());
    curl_mime_name(file, "file");
    curl_mime_data(file, reinterpret_cast<const char*>(wav.data()), wav.size());
    curl_mime_filename(file, "recording.wav");
    curl_mime_type(file, "audio/wav");
    for (const auto& field : whisper::transcriptionFields(options_.api, decoding, options_.model,
                                                          languageCode, prompt, seconds)) {
        addField(mime.get(), field.name.c_str(), field.value);
    }
    curl_easy_setopt(easy.get(), CURLOPT_MIMEPOST, mime.get());
    curl::HeaderList headers;
    headers.add("Accept: application/json");
    curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers.get());

    const CURLcode code = performCancellable(easy.get(), token);
    if (code != CURLE_OK) throw transferError(code, body, baseUrl);
    long status = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) throw whisper::errorForStatus(status, body.bytes);
    return whisper::parseTranscriptionResponse(body.bytes, options_.noSpeechThreshold,
                                               options_.logProbabilityThreshold);
}

std::optional<long> WhisperClient::probe(const std::string& url, Duration timeout,
                                         const CancellationToken& token) const {
    Body body;
    body.limit = 64 * 1024;
    auto easy = makeEasy(url, body, timeout, timeout);
    const CURLcode code = performCancellable(easy.get(), token);
    long status = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
    // A page too large for us still proves that something answers.
    if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && status != 0)) return std::nullopt;
    return status;
}

}  // namespace nupo
