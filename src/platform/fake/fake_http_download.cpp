#include "platform/fake/fake_http_download.h"

#include <algorithm>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/async/sleep.h"
#include "platform/fake/async_signal.h"

namespace nupo::fake {

FakeHttpReply FakeHttpReply::serve() { return FakeHttpReply{}; }

FakeHttpReply FakeHttpReply::ignoringRange() {
    FakeHttpReply reply;
    reply.ignoreRange = true;
    return reply;
}

FakeHttpReply FakeHttpReply::withoutLength() {
    FakeHttpReply reply;
    reply.announceLength = false;
    return reply;
}

FakeHttpReply FakeHttpReply::cutAfter(std::uint64_t bytes) {
    return failAfter(bytes, HttpDownloadError::Kind::connectionLost);
}

FakeHttpReply FakeHttpReply::failAfter(std::uint64_t bytes, HttpDownloadError::Kind kind) {
    FakeHttpReply reply;
    reply.stopAfter = bytes;
    reply.failure = kind;
    return reply;
}

FakeHttpReply FakeHttpReply::statusCode(int status) {
    FakeHttpReply reply;
    reply.kind = Kind::status;
    reply.status = status;
    return reply;
}

FakeHttpReply FakeHttpReply::failing(HttpDownloadError::Kind kind) {
    FakeHttpReply reply;
    reply.kind = Kind::failure;
    reply.failure = kind;
    return reply;
}

FakeHttpReply FakeHttpReply::hang() {
    FakeHttpReply reply;
    reply.kind = Kind::hang;
    return reply;
}

FakeHttpReply FakeHttpReply::hangAfter(std::uint64_t bytes) {
    FakeHttpReply reply;
    reply.stopAfter = bytes;
    reply.hangAtStop = true;
    return reply;
}

void FakeHttpDownload::serve(std::string url, std::string body) {
    std::lock_guard lock(mutex_);
    bodies_[std::move(url)] = std::move(body);
}

void FakeHttpDownload::enqueue(std::string url, FakeHttpReply reply) {
    std::lock_guard lock(mutex_);
    queued_[std::move(url)].push_back(reply);
}

std::vector<FakeHttpRequest> FakeHttpDownload::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

int FakeHttpDownload::cancelledRequests() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

int FakeHttpDownload::activeRequests() const {
    std::lock_guard lock(mutex_);
    return active_;
}

Task<HttpDownloadResult> FakeHttpDownload::download(HttpDownloadRequest request,
                                                    std::shared_ptr<HttpDownloadSink> sink,
                                                    ProgressHandler onProgress) {
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(FakeHttpRequest{request.url, request.offset});
        ++active_;
    }
    std::exception_ptr failure;
    std::optional<HttpDownloadResult> result;
    try {
        result = co_await answer(std::move(request), std::move(sink), std::move(onProgress));
    } catch (...) {
        failure = std::current_exception();
    }
    {
        std::lock_guard lock(mutex_);
        --active_;
        if (isCancellation(failure)) ++cancelled_;
    }
    if (failure) std::rethrow_exception(failure);
    co_return std::move(*result);
}

Task<HttpDownloadResult> FakeHttpDownload::answer(HttpDownloadRequest request,
                                                  std::shared_ptr<HttpDownloadSink> sink,
                                                  ProgressHandler onProgress) {
    using Kind = HttpDownloadError::Kind;
    FakeHttpReply reply;
    std::optional<std::string> file;
    {
        std::lock_guard lock(mutex_);
        if (auto queue = queued_.find(request.url); queue != queued_.end() && !queue->second.empty()) {
            reply = queue->second.front();
            queue->second.pop_front();
        }
        if (auto body = bodies_.find(request.url); body != bodies_.end()) file = body->second;
    }

    co_await sleep(timing.responseDelay);
    switch (reply.kind) {
        case FakeHttpReply::Kind::hang: {
            AsyncSignal never;
            co_await never.wait();
            break;
        }
        case FakeHttpReply::Kind::failure: throw HttpDownloadError(reply.failure, "scripted failure");
        case FakeHttpReply::Kind::status:
            throw HttpDownloadError(Kind::httpStatus, "HTTP " + std::to_string(reply.status), reply.status);
        case FakeHttpReply::Kind::serve: break;
    }
    if (!file) throw HttpDownloadError(Kind::httpStatus, "HTTP 404", 404);

    HttpResponseHead head;
    if (request.offset > 0 && !reply.ignoreRange) {
        if (request.offset >= file->size()) throw HttpDownloadError(Kind::httpStatus, "HTTP 416", 416);
        head.status = 206;
        head.rangeHonoured = true;
        head.bodyOffset = request.offset;
    }
    const std::string_view body = std::string_view(*file).substr(static_cast<std::size_t>(head.bodyOffset));
    if (reply.announceLength) head.contentLength = body.size();

    auto stored = [&](auto&& step) {
        try {
            step();
        } catch (const std::system_error& error) {
            throw storageFailure(error);
        }
    };
    stored([&] { sink->begin(head); });

    const std::uint64_t stop = std::min<std::uint64_t>(reply.stopAfter.value_or(body.size()), body.size());
    const std::size_t chunk = std::max<std::size_t>(timing.chunkBytes, 1);
    std::uint64_t sent = 0;
    while (sent < stop) {
        co_await sleep(timing.chunkInterval);
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, stop - sent));
        const std::string_view piece = body.substr(static_cast<std::size_t>(sent), count);
        stored([&] { sink->write(piece); });
        sent += count;
        if (onProgress) onProgress(HttpDownloadProgress{sent, head.contentLength});
    }
    if (reply.stopAfter && sent < body.size()) {
        if (reply.hangAtStop) {
            AsyncSignal never;
            co_await never.wait();
        }
        throw HttpDownloadError(reply.failure, "scripted failure after " + std::to_string(sent) + " bytes");
    }
    co_return HttpDownloadResult{head, sent};
}

}  // namespace nupo::fake
