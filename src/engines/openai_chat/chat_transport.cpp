#include "engines/openai_chat/chat_transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace nupo::chat {

namespace {

using Kind = TransportError::Kind;

// Lets a cancellation wake the poll from any thread, and never after the handle has gone.
struct Waker {
    std::mutex mutex;
    CURLM* multi = nullptr;

    void wake() {
        std::lock_guard lock(mutex);
        if (multi != nullptr) curl_multi_wakeup(multi);
    }
    void set(CURLM* handle) {
        std::lock_guard lock(mutex);
        multi = handle;
    }
};

struct Body {
    std::string bytes;
    std::size_t limit = 0;
    bool overflowed = false;
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& body = *static_cast<Body*>(user);
    const std::size_t bytes = size * count;
    if (body.bytes.size() + bytes > body.limit) {
        body.overflowed = true;
        return CURL_WRITEFUNC_ERROR;
    }
    body.bytes.append(data, bytes);
    return bytes;
}

struct Stops {
    std::span<const CancellationToken> tokens;
    bool any() const {
        return std::any_of(tokens.begin(), tokens.end(),
                           [](const CancellationToken& t) { return t.isCancelled(); });
    }
};

// A second line of defence: curl asks this while it transfers.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const Stops*>(user)->any() ? 1 : 0;
}

struct EasyHandle {
    CURL* handle = curl_easy_init();
    ~EasyHandle() { curl_easy_cleanup(handle); }
};

struct MultiHandle {
    CURLM* handle = curl_multi_init();
    ~MultiHandle() { curl_multi_cleanup(handle); }
};

struct HeaderList {
    curl_slist* list = nullptr;
    void add(const char* header) { list = curl_slist_append(list, header); }
    ~HeaderList() { curl_slist_free_all(list); }
};

long milliseconds(Duration duration) {
    return static_cast<long>(
        std::max<long long>(1, std::chrono::duration_cast<std::chrono::milliseconds>(duration).count()));
}

TransportError failureOf(CURLcode code, CURL* easy, const Body& body, const char* detail) {
    std::string description = curl_easy_strerror(code);
    if (detail != nullptr && detail[0] != '\0') description.append(": ").append(detail);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT: return TransportError(Kind::cannotConnect, description);
        case CURLE_OPERATION_TIMEDOUT: {
            curl_off_t connected = 0;
            curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connected);
            if (connected == 0) return TransportError(Kind::cannotConnect, description);
            return TransportError(status == 0 ? Kind::noAnswer : Kind::answerNeverEnded, description);
        }
        case CURLE_WRITE_ERROR:
            if (body.overflowed) return TransportError(Kind::tooLarge, description);
            return TransportError(Kind::other, description);
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM: return TransportError(Kind::cutShort, description);
        default: return TransportError(Kind::other, description);
    }
}

}  // namespace

HttpExchangeResponse exchange(const HttpExchangeRequest& request,
                              std::span<const CancellationToken> stopTokens) {
    Stops stops{stopTokens};
    if (stops.any()) throw CancellationError();
    EasyHandle easy;
    MultiHandle multi;
    if (easy.handle == nullptr || multi.handle == nullptr) {
        throw TransportError(Kind::other, "libcurl could not start a transfer");
    }

    Body body;
    body.limit = request.maxBodyBytes;
    char errors[CURL_ERROR_SIZE] = {};
    HeaderList headers;
    headers.add("Accept: application/json");
    if (request.jsonBody) {
        headers.add("Content-Type: application/json");
        // No 100-continue round trip for a large prompt: the server is right here.
        headers.add("Expect:");
    }

    CURL* e = easy.handle;
    curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errors);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_USERAGENT, "nupo2/2.0");
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, milliseconds(request.connectTimeout));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, milliseconds(request.totalTimeout));
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.list);
    if (request.jsonBody) {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.jsonBody->data());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.jsonBody->size()));
    }
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &stops);

    curl_multi_add_handle(multi.handle, e);
    auto waker = std::make_shared<Waker>();
    waker->set(multi.handle);
    std::vector<CancellationRegistration> wakeOnCancel;
    wakeOnCancel.reserve(stopTokens.size());
    for (const CancellationToken& token : stopTokens)
        wakeOnCancel.push_back(token.onCancel([waker] { waker->wake(); }));

    std::optional<CURLcode> result;
    while (!stops.any()) {
        int running = 0;
        if (curl_multi_perform(multi.handle, &running) != CURLM_OK) break;
        int pending = 0;
        while (CURLMsg* message = curl_multi_info_read(multi.handle, &pending)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == e) result = message->data.result;
        }
        if (result || running == 0) break;
        // Woken at once by a cancellation; the timeout only bounds a missed wake-up.
        curl_multi_poll(multi.handle, nullptr, 0, 100, nullptr);
    }
    wakeOnCancel.clear();
    waker->set(nullptr);
    // Removing the handle before it finished closes its connection.
    curl_multi_remove_handle(multi.handle, e);

    if (stops.any()) throw CancellationError();
    if (!result) throw TransportError(Kind::other, "the transfer stopped without an outcome");
    if (*result != CURLE_OK) throw failureOf(*result, e, body, errors);
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    return HttpExchangeResponse{status, std::move(body.bytes)};
}

}  // namespace nupo::chat
