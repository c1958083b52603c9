#include "engines/openai_chat/chat_transport.h"

#include <optional>

#include "engines/http/curl_session.h"

namespace nupo::chat {

namespace {

using Kind = TransportError::Kind;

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
    curl::Easy easy = curl::makeEasy(request.url, curl::directOnly);
    if (!easy) throw TransportError(Kind::other, "libcurl could not start a transfer");

    Body body;
    body.limit = request.maxBodyBytes;
    char errors[CURL_ERROR_SIZE] = {};
    curl::HeaderList headers;
    headers.add("Accept: application/json");
    if (request.jsonBody) {
        headers.add("Content-Type: application/json");
        // No 100-continue round trip for a large prompt: the server is right here.
        headers.add("Expect:");
    }

    CURL* e = easy.get();
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errors);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, curl::milliseconds(request.connectTimeout));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, curl::milliseconds(request.totalTimeout));
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    if (request.jsonBody) {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.jsonBody->data());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.jsonBody->size()));
    }
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &body);

    const std::optional<CURLcode> result = curl::perform(e, stopTokens, std::chrono::milliseconds(100));
    if (!result) throw TransportError(Kind::other, "the transfer stopped without an outcome");
    if (*result != CURLE_OK) throw failureOf(*result, e, body, errors);
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    return HttpExchangeResponse{status, std::move(body.bytes)};
}

}  // namespace nupo::chat
