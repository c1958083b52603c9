#pragma once
// Downloading one file over HTTP(S), as the model manager needs it: a GET of a URL from a byte
// offset (a Range request when the offset is not 0), the body handed in order to a sink the
// caller owns, progress reports, and every failure as an HttpDownloadError of a known kind.
//
// download() is called on the main executor and its progress reports arrive there. A backend
// does the blocking transfer on a worker (runOnWorker); the sink is then called from that
// worker, never from two threads at once. A cancelled caller gets CancellationError within
// 100 ms and the transfer stops soon after; the sink is shared so that a transfer still ending
// in the background never writes into freed memory (the caller closes it to stop writes).
// Redirects are followed (the Range goes with them); an https URL is never sent to plain http.

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/async/task.h"
#include "core/model/instant.h"

namespace nupo {

struct HttpDownloadRequest {
    std::string url;
    // First byte wanted; 0 asks for the whole body without a Range.
    std::uint64_t offset = 0;
    // Giving up on a server that cannot be reached, or that stops sending, after these.
    Duration connectTimeout = std::chrono::seconds(20);
    Duration stallTimeout = std::chrono::seconds(30);

    bool operator==(const HttpDownloadRequest&) const = default;
};

// The answer to a request, as far as the body is concerned. Only 2xx answers get this far.
struct HttpResponseHead {
    int status = 200;
    // The server sent the range asked for (206 starting at the offset). A server that ignores
    // the Range answers 200 with the whole body: bodyOffset is then 0 and the caller starts over.
    bool rangeHonoured = false;
    // Where the body's first byte belongs in the whole file.
    std::uint64_t bodyOffset = 0;
    // Bytes in this body, when the server said.
    std::optional<std::uint64_t> contentLength;

    // Bytes of the whole file, when known.
    std::optional<std::uint64_t> totalLength() const {
        if (!contentLength) return std::nullopt;
        return bodyOffset + *contentLength;
    }

    bool operator==(const HttpResponseHead&) const = default;
};

struct HttpDownloadProgress {
    // Body bytes stored so far by this request, and the body's length when known.
    std::uint64_t receivedBytes = 0;
    std::optional<std::uint64_t> totalBytes;

    bool operator==(const HttpDownloadProgress&) const = default;
};

struct HttpDownloadResult {
    HttpResponseHead head;
    std::uint64_t receivedBytes = 0;

    bool operator==(const HttpDownloadResult&) const = default;
};

class HttpDownloadError : public std::runtime_error {
public:
    enum class Kind {
        noConnection,            // no network, name not found, connection refused
        secureConnectionFailed,  // TLS handshake or certificate
        timedOut,                // no connection or no data within the request's limits
        connectionLost,          // the body ended early or the connection broke
        httpStatus,              // a status other than 200/206; see status()
        diskFull,                // the sink ran out of space (ENOSPC, EDQUOT, EFBIG)
        writeFailed,             // the sink failed otherwise; see osError()
        protocol,                // an answer that makes no sense (a 206 for another range…)
    };

    HttpDownloadError(Kind kind, std::string description, int status = 0, int osError = 0)
        : std::runtime_error(std::move(description)), kind_(kind), status_(status), osError_(osError) {}

    Kind kind() const noexcept { return kind_; }
    // The HTTP status of httpStatus failures, else 0.
    int status() const noexcept { return status_; }
    // The errno of diskFull and writeFailed failures, else 0.
    int osError() const noexcept { return osError_; }

private:
    Kind kind_;
    int status_;
    int osError_;
};

// Where the body goes. Owned by the caller, shared with the transfer.
class HttpDownloadSink {
public:
    virtual ~HttpDownloadSink() = default;
    // Once, before the first body byte.
    virtual void begin(const HttpResponseHead& head) = 0;
    // The body's bytes in order. A std::system_error ends the download as diskFull or
    // writeFailed (storageFailure below); any other exception ends it and is rethrown as it is.
    virtual void write(std::string_view bytes) = 0;
};

// The failure a backend reports when its sink threw `error`.
inline HttpDownloadError storageFailure(const std::system_error& error) {
    const int code = error.code().value();
    const bool full = error.code().category() == std::generic_category() &&
                      (code == ENOSPC || code == EDQUOT || code == EFBIG);
    return HttpDownloadError(full ? HttpDownloadError::Kind::diskFull : HttpDownloadError::Kind::writeFailed,
                             error.what(), 0, code);
}

class HttpDownload {
public:
    using ProgressHandler = std::function<void(const HttpDownloadProgress&)>;

    virtual ~HttpDownload() = default;
    // Fetches the body into `sink`; returns once all of it is stored. Statuses other than
    // 200/206 fail as httpStatus without touching the sink. `onProgress` (may be empty) runs on
    // the caller's executor, at most a few times a second, and never after download() ended.
    // Throws HttpDownloadError, CancellationError, or what the sink threw.
    virtual Task<HttpDownloadResult> download(HttpDownloadRequest request,
                                              std::shared_ptr<HttpDownloadSink> sink,
                                              ProgressHandler onProgress) = 0;
};

}  // namespace nupo
