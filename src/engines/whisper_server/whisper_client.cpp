#include "engines/whisper_server/whisper_client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <utility>

#include "engines/whisper_server/whisper_error.h"

namespace nupo {

namespace {

using Kind = WhisperError::Kind;

void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MimeDeleter {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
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

long milliseconds(Duration d) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// Shared with the cancelling thread, which may run after the transfer has ended.
struct Wakeup {
    std::mutex mutex;
    CURLM* multi = nullptr;
};

// curl_easy_perform through a multi handle of its own, so that a cancellation wakes the wait
// at once instead of at curl's next progress call. Removing an unfinished transfer closes its
// connection, which is how the servers learn that we gave up.
CURLcode performCancellable(CURL* easy, const CancellationToken& token) {
    CURLM* multi = curl_multi_init();
    if (!multi) return CURLE_OUT_OF_MEMORY;
    auto wakeup = std::make_shared<Wakeup>();
    wakeup->multi = multi;
    auto registration = token.onCancel([wakeup] {
        std::lock_guard lock(wakeup->mutex);
        if (wakeup->multi) curl_multi_wakeup(wakeup->multi);
    });
    curl_multi_add_handle(multi, easy);

    CURLcode result = CURLE_OK;
    bool cancelled = false;
    for (;;) {
        if (token.isCancelled()) {
            cancelled = true;
            break;
        }
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
        bool done = false;
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE) {
                result = message->data.result;
                done = true;
            }
        }
        if (done || running == 0) break;
        curl_multi_poll(multi, nullptr, 0, static_cast<int>(milliseconds(WhisperClient::cancellationPoll)),
                        nullptr);
    }
    registration.reset();
    {
        std::lock_guard lock(wakeup->mutex);
        wakeup->multi = nullptr;
    }
    curl_multi_remove_handle(multi, easy);
    curl_multi_cleanup(multi);
    if (cancelled) throw CancellationError();
    return result;
}

// What every request of ours sets: no proxy (the audio must not leave through one), no
// redirects (they could lead off this PC), plain HTTP(S) only, no signals from threads.
std::unique_ptr<CURL, EasyDeleter> makeEasy(const std::string& url, Body& body, Duration connectTimeout,
                                            Duration timeout) {
    initialiseCurlOnce();
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) throw WhisperError(Kind::other, "音声認識サーバーとの通信を準備できませんでした");
    CURL* e = easy.get();
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, milliseconds(connectTimeout));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, milliseconds(timeout));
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
    const auto invalidUrl = [&] {
        return WhisperError(Kind::invalidUrl, "音声認識サーバーの URL「" + url + "」が正しくありません");
    };
    initialiseCurlOnce();
    std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) throw invalidUrl();
    char* scheme = nullptr;
    char* host = nullptr;
    std::string schemeText;
    std::string hostText;
    if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && scheme) schemeText = scheme;
    if (curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK && host) hostText = host;
    curl_free(scheme);
    curl_free(host);
    if ((schemeText != "http" && schemeText != "https") || hostText.empty()) throw invalidUrl();
    if (!allowOtherHosts && !whisper::isLoopbackHost(hostText)) {
        throw WhisperError(Kind::notLoopback,
                           "音声認識サーバーの URL「" + url +
                               "」はこの PC の外を指しています。録音を PC の外に送らないため使えません");
    }
}

WhisperTranscript WhisperClient::transcribeFile(const std::string& baseUrl, const std::filesystem::path& file,
                                                const std::string& languageCode,
                                                const std::vector<std::string>& hints,
                                                const CancellationToken& token) const {
    checkServerUrl(baseUrl, options_.allowOtherHosts);
    const std::vector<std::uint8_t> wav = audio_decoding::decodeToWav(file, token, options_.decodeLimits);
    const std::string prompt = whisper::buildPrompt(hints, languageCode, options_.promptCharacterLimit);
    return transcribeWav(baseUrl, wav, languageCode, prompt, token);
}

WhisperTranscript WhisperClient::transcribeWav(const std::string& baseUrl, std::span<const std::uint8_t> wav,
                                               const std::string& languageCode, const std::string& prompt,
                                               const CancellationToken& token) const {
    checkServerUrl(baseUrl, options_.allowOtherHosts);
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
    const double seconds =
        wav.size() > 44 ? static_cast<double>(wav.size() - 44) / (2.0 * audio_decoding::sampleRate) : 0.0;
    for (const auto& field : whisper::transcriptionFields(options_.api, options_.decoding, options_.model,
                                                          languageCode, prompt, seconds)) {
        addField(mime.get(), field.name.c_str(), field.value);
    }
    curl_easy_setopt(easy.get(), CURLOPT_MIMEPOST, mime.get());
    std::unique_ptr<curl_slist, SlistDeleter> headers(curl_slist_append(nullptr, "Accept: application/json"));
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
