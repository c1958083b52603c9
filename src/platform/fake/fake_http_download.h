#pragma once
// A scriptable downloader on the executor's clock. Tests serve files at URLs and script how the
// next requests of a URL are answered: the file (honouring the Range or ignoring it), a cut
// connection or another failure after some bytes, a failing status, a failure before any byte,
// or no answer at all (only cancellation ends it). The body goes to the sink in chunks, one per
// `timing.chunkInterval`, with a progress report after each, so tests can stop a download
// anywhere on virtual time. Every request is recorded with its URL and offset.
//
// Like a real backend, a sink that throws std::system_error ends the download as diskFull or
// writeFailed, and any other exception of the sink is rethrown as it is.
//
// Single-threaded: download() runs on the executor of the awaiting task.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/ports/http_download.h"
#include "core/model/instant.h"

namespace nupo::fake {

struct FakeHttpRequest {
    std::string url;
    std::uint64_t offset = 0;

    bool operator==(const FakeHttpRequest&) const = default;
};

struct FakeHttpReply {
    enum class Kind { serve, status, failure, hang };

    Kind kind = Kind::serve;
    int status = 0;  // status: the failing HTTP status
    HttpDownloadError::Kind failure = HttpDownloadError::Kind::connectionLost;  // failure, and a cut
    bool ignoreRange = false;                // serve: 200 with the whole file to a Range request
    bool announceLength = true;              // serve: send the Content-Length
    std::optional<std::uint64_t> stopAfter;  // serve: body bytes sent before the cut (or the hang)
    bool hangAtStop = false;                 // serve: at stopAfter, send nothing more and never end

    // The served file, a 206 from the offset asked (a 416 when nothing is left past it).
    static FakeHttpReply serve();
    static FakeHttpReply ignoringRange();
    static FakeHttpReply withoutLength();
    // The connection breaks after `bytes` body bytes (connectionLost).
    static FakeHttpReply cutAfter(std::uint64_t bytes);
    // After `bytes` body bytes the transfer fails with `kind` (e.g. diskFull, timedOut).
    static FakeHttpReply failAfter(std::uint64_t bytes, HttpDownloadError::Kind kind);
    // A failing status (404, 500, …), before any body byte.
    static FakeHttpReply statusCode(int status);
    // A failure before any answer: noConnection, secureConnectionFailed, timedOut…
    static FakeHttpReply failing(HttpDownloadError::Kind kind);
    static FakeHttpReply hang();
    static FakeHttpReply hangAfter(std::uint64_t bytes);
};

struct FakeHttpTiming {
    Duration responseDelay = std::chrono::milliseconds(50);  // before the head (or the failure)
    std::size_t chunkBytes = 1024;
    Duration chunkInterval = std::chrono::milliseconds(10);
};

class FakeHttpDownload final : public HttpDownload {
public:
    FakeHttpTiming timing;

    // The file at `url`. Requests of a URL that serves nothing get 404.
    void serve(std::string url, std::string body);
    // The next request of `url` gets `reply`; queued replies are used in order, then serve().
    void enqueue(std::string url, FakeHttpReply reply);

    std::vector<FakeHttpRequest> requests() const;
    int cancelledRequests() const;
    // Requests that have not ended yet.
    int activeRequests() const;

    Task<HttpDownloadResult> download(HttpDownloadRequest request, std::shared_ptr<HttpDownloadSink> sink,
                                      ProgressHandler onProgress) override;

private:
    Task<HttpDownloadResult> answer(HttpDownloadRequest request, std::shared_ptr<HttpDownloadSink> sink,
                                    ProgressHandler onProgress);

    mutable std::mutex mutex_;
    std::map<std::string, std::string> bodies_;
    std::map<std::string, std::deque<FakeHttpReply>> queued_;
    std::vector<FakeHttpRequest> requests_;
    int cancelled_ = 0;
    int active_ = 0;
};

}  // namespace nupo::fake
