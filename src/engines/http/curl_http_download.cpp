#include "engines/http/curl_http_download.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <exception>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/async/cancellation.h"
#include "core/async/executor.h"
#include "engines/http/curl_session.h"

namespace nupo {

namespace {

using Kind = HttpDownloadError::Kind;

// The executor's side of a download's progress: reports that arrive after download() has
// returned are dropped. Executor thread only.
struct ProgressChannel {
    HttpDownload::ProgressHandler handler;
    bool ended = false;
};

struct Transfer {
    Transfer(const HttpDownloadRequest& r, HttpDownloadSink& s) : request(r), sink(s) {}

    const HttpDownloadRequest& request;
    HttpDownloadSink& sink;
    CURL* easy = nullptr;
    std::optional<HttpResponseHead> head;
    std::uint64_t received = 0;
    std::exception_ptr failure;  // what the sink or the head check threw

    std::shared_ptr<detail::ExecutorLifeline> lifeline;
    std::shared_ptr<ProgressChannel> channel;
    Duration progressInterval{};
    std::chrono::steady_clock::time_point lastReport{};
    std::optional<std::uint64_t> lastReported;

    void report(bool last) {
        const auto now = std::chrono::steady_clock::now();
        if (lastReported == received) return;
        if (!last && lastReported && now - lastReport < progressInterval) return;
        lastReport = now;
        lastReported = received;
        const HttpDownloadProgress progress{received, head ? head->contentLength : std::nullopt};
        lifeline->post([c = channel, progress] {
            if (!c->ended && c->handler) c->handler(progress);
        });
    }
};

// "bytes 300-999/1000" → 300.
std::optional<std::uint64_t> rangeStart(std::string_view value) {
    constexpr std::string_view unit = "bytes ";
    if (value.substr(0, unit.size()) != unit) return std::nullopt;
    value.remove_prefix(unit.size());
    std::uint64_t start = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), start);
    if (error != std::errc() || end == value.data() || end == value.data() + value.size() || *end != '-') {
        return std::nullopt;
    }
    return start;
}

// Once, before the first body byte (or at the end of an empty body).
void beginBody(Transfer& transfer) {
    if (transfer.head) return;
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    HttpResponseHead head;
    head.status = static_cast<int>(status);
    if (status == 206) {
        curl_header* header = nullptr;
        std::optional<std::uint64_t> start;
        if (curl_easy_header(transfer.easy, "Content-Range", 0, CURLH_HEADER, -1, &header) == CURLHE_OK) {
            start = rangeStart(header->value);
        }
        if (start != transfer.request.offset) {
            throw HttpDownloadError(Kind::protocol, "the server sent another range than the one asked for");
        }
        head.rangeHonoured = true;
        head.bodyOffset = transfer.request.offset;
    } else if (status != 200) {
        throw HttpDownloadError(Kind::protocol, "unexpected HTTP status " + std::to_string(status));
    }
    curl_off_t length = -1;
    if (curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length >= 0) {
        head.contentLength = static_cast<std::uint64_t>(length);
    }
    try {
        transfer.sink.begin(head);
    } catch (const std::system_error& error) {
        throw storageFailure(error);
    }
    transfer.head = head;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    try {
        beginBody(transfer);
        transfer.sink.write(std::string_view(data, bytes));
    } catch (const std::system_error& error) {
        transfer.failure = std::make_exception_ptr(storageFailure(error));
        return CURL_WRITEFUNC_ERROR;
    } catch (...) {
        transfer.failure = std::current_exception();
        return CURL_WRITEFUNC_ERROR;
    }
    transfer.received += bytes;
    transfer.report(false);
    return bytes;
}

HttpDownloadError failureOf(CURLcode code, CURL* easy, const char* detail) {
    std::string description = curl_easy_strerror(code);
    if (detail != nullptr && detail[0] != '\0') description.append(": ").append(detail);
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT: return HttpDownloadError(Kind::noConnection, description);
        case CURLE_OPERATION_TIMEDOUT: return HttpDownloadError(Kind::timedOut, description);
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_USE_SSL_FAILED: return HttpDownloadError(Kind::secureConnectionFailed, description);
        case CURLE_HTTP_RETURNED_ERROR: {
            long status = 0;
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
            return HttpDownloadError(Kind::httpStatus, "HTTP " + std::to_string(status),
                                     static_cast<int>(status));
        }
        case CURLE_WRITE_ERROR: return HttpDownloadError(Kind::writeFailed, description, 0, EIO);
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
        case CURLE_TOO_MANY_REDIRECTS:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING:
        case CURLE_RANGE_ERROR: return HttpDownloadError(Kind::protocol, description);
        default:
            // Broken or closed connections, short bodies, HTTP/2 stream errors…: worth resuming.
            return HttpDownloadError(Kind::connectionLost, description);
    }
}

HttpDownloadResult transfer(const HttpDownloadRequest& request, HttpDownloadSink& sink,
                            std::shared_ptr<detail::ExecutorLifeline> lifeline,
                            std::shared_ptr<ProgressChannel> channel, const CurlHttpDownloadOptions& options,
                            const CancellationToken& token) {
    token.throwIfCancelled();
    curl::Easy easy = curl::makeEasy(
        request.url, curl::Route{.followRedirects = true, .environmentProxy = options.useEnvironmentProxy},
        options.userAgent);
    if (!easy) throw HttpDownloadError(Kind::connectionLost, "libcurl could not start a transfer");
    Transfer state(request, sink);
    state.easy = easy.get();
    state.lifeline = std::move(lifeline);
    state.channel = std::move(channel);
    state.progressInterval = options.progressInterval;

    char errors[CURL_ERROR_SIZE] = {};
    const std::string range = std::to_string(request.offset) + "-";
    const auto stallSeconds = std::max<long>(
        1, static_cast<long>(std::chrono::ceil<std::chrono::seconds>(request.stallTimeout).count()));

    CURL* e = easy.get();
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errors);
    curl_easy_setopt(e, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, curl::milliseconds(request.connectTimeout));
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, stallSeconds);
    if (request.offset > 0) curl_easy_setopt(e, CURLOPT_RANGE, range.c_str());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &state);

    const std::optional<CURLcode> result = curl::perform(e, token, std::chrono::seconds(1));

    if (state.failure) std::rethrow_exception(state.failure);
    if (!result) throw HttpDownloadError(Kind::connectionLost, "the transfer ended without a result");
    if (*result != CURLE_OK) throw failureOf(*result, e, errors);
    beginBody(state);
    state.report(true);
    return HttpDownloadResult{*state.head, state.received};
}

}  // namespace

CurlHttpDownload::CurlHttpDownload(WorkerPool& workers, CurlHttpDownloadOptions options)
    : workers_(workers), options_(std::move(options)) {
    // Before any transfer thread exists.
    curl::startCurl();
}

Task<HttpDownloadResult> CurlHttpDownload::download(HttpDownloadRequest request,
                                                    std::shared_ptr<HttpDownloadSink> sink,
                                                    ProgressHandler onProgress) {
    Executor& executor = co_await currentExecutor();
    auto channel = std::make_shared<ProgressChannel>();
    channel->handler = std::move(onProgress);
    auto job = [request = std::move(request), sink = std::move(sink), lifeline = executor.lifeline(), channel,
                options = options_](const CancellationToken& token) {
        return transfer(request, *sink, lifeline, channel, options, token);
    };
    std::exception_ptr failure;
    std::optional<HttpDownloadResult> result;
    try {
        result = co_await runOnWorker(workers_, std::move(job));
    } catch (...) {
        failure = std::current_exception();
    }
    // Reports still on their way arrive after the caller has moved on: they are dropped.
    channel->ended = true;
    if (failure) std::rethrow_exception(failure);
    co_return std::move(*result);
}

}  // namespace nupo
