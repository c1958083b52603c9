#include "engines/http/curl_http_download.h"

#include <httplib.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/async/manual_executor.h"
#include "core/async/spawn.h"
#include "core/async/worker_pool.h"
#include "engines/support/loopback_servers.h"

namespace nupo {
namespace {

using namespace std::chrono_literals;
using Kind = HttpDownloadError::Kind;

std::string testFile(std::size_t size) {
    std::string bytes(size, '\0');
    unsigned value = 7;
    for (char& c : bytes) {
        value = value * 1103515245u + 12345u;
        c = static_cast<char>(value >> 16);
    }
    return bytes;
}

// "bytes=N-" → N.
std::optional<std::size_t> requestedStart(const httplib::Request& request) {
    const std::string range = request.get_header_value("Range");
    if (range.rfind("bytes=", 0) != 0 || range.back() != '-') return std::nullopt;
    return static_cast<std::size_t>(std::stoull(range.substr(6, range.size() - 7)));
}

// A server on 127.0.0.1 that answers as the test needs: the file with or without honouring
// the Range, a wrong range, a connection cut mid-body, error statuses, a redirect, a body that
// trickles forever and a server that never answers.
class LoopbackServer {
public:
    const std::string file = testFile(300 * 1000);
    static constexpr std::size_t cutAt = 50 * 1000;

    LoopbackServer() {
        http_.server().Get("/file", [this](const httplib::Request& request, httplib::Response& response) {
            record(request);
            serve(request, response, true, 0);
        });
        http_.server().Get("/ignores-range",
                           [this](const httplib::Request& request, httplib::Response& response) {
                               record(request);
                               serve(request, response, false, 0);
                           });
        http_.server().Get("/wrong-range",
                           [this](const httplib::Request& request, httplib::Response& response) {
                               record(request);
                               serve(request, response, true, 1);
                           });
        http_.server().Get("/cut", [this](const httplib::Request& request, httplib::Response& response) {
            record(request);
            ownRanges(request);
            response.set_content_provider(file.size(), "application/octet-stream",
                                          [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                              if (offset >= cutAt) return false;  // closes the connection
                                              sink.write(file.data() + offset, cutAt - offset);
                                              return true;
                                          });
        });
        http_.server().Get("/missing", [](const httplib::Request&, httplib::Response& response) {
            response.status = 404;
            response.set_content("File not found", "text/plain");
        });
        http_.server().Get("/error", [](const httplib::Request&, httplib::Response& response) {
            response.status = 500;
            response.set_content("Internal error", "text/plain");
        });
        http_.server().Get("/redirect", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("/file");
        });
        http_.server().Get("/trickle", [this](const httplib::Request& request, httplib::Response& response) {
            record(request);
            response.set_chunked_content_provider("application/octet-stream",
                                                  [this](std::size_t, httplib::DataSink& sink) {
                                                      while (!stopping_) {
                                                          if (!sink.write("x", 1)) {
                                                              clientGone_ = true;
                                                              return false;
                                                          }
                                                          std::this_thread::sleep_for(20ms);
                                                      }
                                                      return false;
                                                  });
        });
        http_.server().Get("/silent", [this](const httplib::Request&, httplib::Response& response) {
            while (!stopping_) std::this_thread::sleep_for(10ms);
            response.status = 503;
        });
        http_.start();
    }

    // Handlers that wait end first, then the server stops.
    ~LoopbackServer() { stopping_ = true; }

    std::string url(const std::string& path) const { return http_.url() + path; }
    std::vector<std::string> ranges() const {
        std::lock_guard lock(mutex_);
        return ranges_;
    }
    bool clientGone() const { return clientGone_; }

private:
    // The library would apply the Range itself even to a 200; these handlers answer it their way.
    static void ownRanges(const httplib::Request& request) {
        const_cast<httplib::Request&>(request).ranges.clear();
    }

    void record(const httplib::Request& request) {
        std::lock_guard lock(mutex_);
        ranges_.push_back(request.get_header_value("Range"));
    }

    void serve(const httplib::Request& request, httplib::Response& response, bool honourRange,
               std::size_t skew) {
        ownRanges(request);
        std::size_t start = 0;
        if (honourRange && requestedStart(request)) {
            start = *requestedStart(request);
            response.status = 206;
            response.set_header("Content-Range", "bytes " + std::to_string(start + skew) + "-" +
                                                     std::to_string(file.size() - 1) + "/" +
                                                     std::to_string(file.size()));
        } else {
            response.status = 200;
        }
        const std::string body = file.substr(start);
        response.set_content_provider(
            body.size(), "application/octet-stream",
            [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                sink.write(body.data() + offset, std::min<std::size_t>(length, 16 * 1024));
                return true;
            });
    }

    std::atomic<bool> stopping_{false};
    std::atomic<bool> clientGone_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> ranges_;
    // Last, so that it stops before what its handlers touch is gone.
    testing::HttpTestServer http_;
};

// Written from the transfer's worker, read by the test thread.
class MemorySink final : public HttpDownloadSink {
public:
    std::optional<std::errc> failWith;

    void begin(const HttpResponseHead& head) override {
        std::lock_guard lock(mutex_);
        heads_.push_back(head);
    }
    void write(std::string_view bytes) override {
        if (failWith) throw std::system_error(std::make_error_code(*failWith), "write");
        std::lock_guard lock(mutex_);
        bytes_.append(bytes);
    }
    std::string bytes() const {
        std::lock_guard lock(mutex_);
        return bytes_;
    }
    std::vector<HttpResponseHead> heads() const {
        std::lock_guard lock(mutex_);
        return heads_;
    }

private:
    mutable std::mutex mutex_;
    std::string bytes_;
    std::vector<HttpResponseHead> heads_;
};

class CurlHttpDownloadTest : public ::testing::Test {
protected:
    LoopbackServer server;
    ManualExecutor executor;
    WorkerPool workers;
    CurlHttpDownload http{workers, CurlHttpDownloadOptions{"nupo2-test", false, 100ms}};
    std::shared_ptr<MemorySink> sink = std::make_shared<MemorySink>();
    std::vector<HttpDownloadProgress> progress;

    ~CurlHttpDownloadTest() override {
        // Transfers left behind by a cancelled test end before the server goes.
        while (workers.activeJobs() > 0) std::this_thread::sleep_for(5ms);
        executor.runUntilIdle();
    }

    TaskHandle<HttpDownloadResult> start(std::string url, std::uint64_t offset = 0, Duration stall = 30s) {
        HttpDownloadRequest request;
        request.url = std::move(url);
        request.offset = offset;
        request.stallTimeout = stall;
        return spawn(executor, http.download(request, sink, [this](const HttpDownloadProgress& p) {
            progress.push_back(p);
        }));
    }

    HttpDownloadResult finish(const TaskHandle<HttpDownloadResult>& handle) {
        executor.runUntil([&] { return handle.done(); });
        return handle.result();
    }

    std::optional<HttpDownloadError> failureOf(const TaskHandle<HttpDownloadResult>& handle) {
        executor.runUntil([&] { return handle.done(); });
        try {
            (void)handle.result();
        } catch (const HttpDownloadError& error) {
            return error;
        }
        return std::nullopt;
    }
};

TEST_F(CurlHttpDownloadTest, FetchesTheWholeFileReportingProgressOnTheExecutor) {
    const auto result = finish(start(server.url("/file")));
    const std::uint64_t size = server.file.size();
    EXPECT_EQ(result, (HttpDownloadResult{HttpResponseHead{200, false, 0, size}, size}));
    EXPECT_EQ(sink->bytes(), server.file);
    EXPECT_EQ(sink->heads().size(), 1u);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), (HttpDownloadProgress{size, size}));
    for (std::size_t i = 1; i < progress.size(); ++i)
        EXPECT_LT(progress[i - 1].receivedBytes, progress[i].receivedBytes);
    EXPECT_EQ(server.ranges(), std::vector<std::string>{""});
}

TEST_F(CurlHttpDownloadTest, ResumesWithARangeAndFollowsRedirectsWithIt) {
    const auto resumed = finish(start(server.url("/file"), 120000));
    EXPECT_EQ(resumed.head, (HttpResponseHead{206, true, 120000, 180000}));
    EXPECT_EQ(sink->bytes(), server.file.substr(120000));

    sink = std::make_shared<MemorySink>();
    const auto redirected = finish(start(server.url("/redirect"), 250000));
    EXPECT_EQ(redirected.head, (HttpResponseHead{206, true, 250000, 50000}));
    EXPECT_EQ(sink->bytes(), server.file.substr(250000));
    EXPECT_EQ(server.ranges(), (std::vector<std::string>{"bytes=120000-", "bytes=250000-"}));
}

TEST_F(CurlHttpDownloadTest, AServerIgnoringTheRangeIsReportedSoTheCallerStartsOver) {
    const auto result = finish(start(server.url("/ignores-range"), 1000));
    EXPECT_EQ(result.head, (HttpResponseHead{200, false, 0, server.file.size()}));
    EXPECT_EQ(sink->bytes(), server.file);
}

TEST_F(CurlHttpDownloadTest, AnotherRangeThanTheOneAskedForIsAProtocolFailure) {
    const auto failure = failureOf(start(server.url("/wrong-range"), 1000));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), Kind::protocol);
    EXPECT_TRUE(sink->bytes().empty());
}

TEST_F(CurlHttpDownloadTest, FailingStatusesNeverReachTheSink) {
    for (const auto& [path, status] : std::vector<std::pair<std::string, int>>{
             {"/missing", 404}, {"/error", 500}, {"/nothing-here", 404}}) {
        const auto failure = failureOf(start(server.url(path)));
        ASSERT_TRUE(failure) << path;
        EXPECT_EQ(failure->kind(), Kind::httpStatus);
        EXPECT_EQ(failure->status(), status);
    }
    EXPECT_TRUE(sink->heads().empty());
    EXPECT_TRUE(sink->bytes().empty());
}

TEST_F(CurlHttpDownloadTest, ACutConnectionIsLostAfterTheBytesThatArrived) {
    const auto failure = failureOf(start(server.url("/cut")));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), Kind::connectionLost);
    const std::string stored = sink->bytes();
    EXPECT_LE(stored.size(), LoopbackServer::cutAt);
    EXPECT_EQ(stored, server.file.substr(0, stored.size()));
}

TEST_F(CurlHttpDownloadTest, NoServerAtThePortIsNoConnection) {
    const testing::ClosedPort closed;
    const auto failure = failureOf(start(closed.url() + "/file"));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), Kind::noConnection);
}

TEST_F(CurlHttpDownloadTest, AServerThatNeverAnswersTimesOut) {
    const auto failure = failureOf(start(server.url("/silent"), 0, 1s));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), Kind::timedOut);
}

TEST_F(CurlHttpDownloadTest, OnlyHttpAndHttpsAreFetched) {
    const auto failure = failureOf(start("file:///etc/hostname"));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), Kind::protocol);
}

TEST_F(CurlHttpDownloadTest, ASinkOutOfSpaceEndsTheTransferAsDiskFull) {
    sink->failWith = std::errc::no_space_on_device;
    const auto failure = failureOf(start(server.url("/file")));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), Kind::diskFull);
    EXPECT_EQ(failure->osError(), ENOSPC);
}

TEST_F(CurlHttpDownloadTest, CancellingResumesTheCallerAtOnceAndClosesTheConnection) {
    auto handle = start(server.url("/trickle"));
    executor.runUntil([&] { return !sink->bytes().empty(); });
    handle.cancel();
    // No real time passes: the caller is resumed by the cancellation itself.
    executor.runUntilIdle();
    ASSERT_TRUE(handle.done());
    EXPECT_THROW(handle.result(), CancellationError);
    // The transfer ends in the background and the server sees the connection go.
    for (int i = 0; i < 500 && (workers.activeJobs() > 0 || !server.clientGone()); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(workers.activeJobs(), 0u);
    EXPECT_TRUE(server.clientGone());
}

}  // namespace
}  // namespace nupo
