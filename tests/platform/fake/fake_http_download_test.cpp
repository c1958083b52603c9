#include "platform/fake/fake_http_download.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "core/async/manual_executor.h"
#include "core/async/spawn.h"

namespace nupo::fake {
namespace {

using namespace std::chrono_literals;
using Kind = HttpDownloadError::Kind;

class RecordingSink final : public HttpDownloadSink {
public:
    std::vector<HttpResponseHead> heads;
    std::string bytes;
    std::optional<std::errc> failWith;  // thrown by write()

    void begin(const HttpResponseHead& head) override { heads.push_back(head); }
    void write(std::string_view piece) override {
        if (failWith) throw std::system_error(std::make_error_code(*failWith), "write");
        bytes.append(piece);
    }
};

class FakeHttpDownloadTest : public ::testing::Test {
protected:
    static constexpr const char* url = "https://models.test/a.bin";
    const std::string file = std::string(2500, 'x') + std::string(500, 'y');

    ManualExecutor executor;
    FakeHttpDownload http;
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    std::vector<HttpDownloadProgress> progress;

    void SetUp() override { http.serve(url, file); }

    TaskHandle<HttpDownloadResult> start(std::uint64_t offset = 0, std::string target = url) {
        HttpDownloadRequest request;
        request.url = std::move(target);
        request.offset = offset;
        return spawn(executor, http.download(request, sink, [this](const HttpDownloadProgress& p) {
            progress.push_back(p);
        }));
    }

    // The kind of the failure the finished download threw.
    static std::optional<HttpDownloadError> failureOf(const TaskHandle<HttpDownloadResult>& handle) {
        try {
            (void)handle.result();
        } catch (const HttpDownloadError& error) {
            return error;
        }
        return std::nullopt;
    }
};

TEST_F(FakeHttpDownloadTest, ServesTheWholeFileInChunksOnVirtualTimeWithProgress) {
    auto handle = start();
    executor.advance(50ms);
    ASSERT_EQ(sink->heads.size(), 1u);
    EXPECT_EQ(sink->heads[0], (HttpResponseHead{200, false, 0, 3000}));
    EXPECT_EQ(sink->bytes, "");
    executor.advance(10ms);
    EXPECT_EQ(sink->bytes.size(), 1024u);
    executor.advance(20ms);
    ASSERT_TRUE(handle.done());
    EXPECT_EQ(sink->bytes, file);
    EXPECT_EQ(handle.result(), (HttpDownloadResult{HttpResponseHead{200, false, 0, 3000}, 3000}));
    EXPECT_EQ(progress, (std::vector<HttpDownloadProgress>{{1024, 3000}, {2048, 3000}, {3000, 3000}}));
    EXPECT_EQ(http.requests(), (std::vector<FakeHttpRequest>{{url, 0}}));
    EXPECT_EQ(http.activeRequests(), 0);
}

TEST_F(FakeHttpDownloadTest, HonoursTheRangeUnlessToldToIgnoreItAndRefusesARangePastTheEnd) {
    auto resumed = start(2500);
    executor.runUntilNothingScheduled();
    EXPECT_EQ(resumed.result().head, (HttpResponseHead{206, true, 2500, 500}));
    EXPECT_EQ(sink->bytes, std::string(500, 'y'));

    sink = std::make_shared<RecordingSink>();
    http.enqueue(url, FakeHttpReply::ignoringRange());
    auto ignored = start(2500);
    executor.runUntilNothingScheduled();
    EXPECT_EQ(ignored.result().head, (HttpResponseHead{200, false, 0, 3000}));
    EXPECT_EQ(sink->bytes, file);

    auto pastEnd = start(3000);
    executor.runUntilNothingScheduled();
    ASSERT_TRUE(failureOf(pastEnd));
    EXPECT_EQ(failureOf(pastEnd)->status(), 416);

    EXPECT_EQ(http.requests(), (std::vector<FakeHttpRequest>{{url, 2500}, {url, 2500}, {url, 3000}}));
}

TEST_F(FakeHttpDownloadTest, ScriptedRepliesAreUsedInOrderThenTheServedFile) {
    struct Case {
        FakeHttpReply reply;
        Kind kind;
        int status;
        std::size_t bytesStored;
    };
    const std::vector<Case> cases{
        {FakeHttpReply::cutAfter(1500), Kind::connectionLost, 0, 1500},
        {FakeHttpReply::failAfter(1024, Kind::diskFull), Kind::diskFull, 0, 1024},
        {FakeHttpReply::statusCode(404), Kind::httpStatus, 404, 0},
        {FakeHttpReply::statusCode(500), Kind::httpStatus, 500, 0},
        {FakeHttpReply::failing(Kind::noConnection), Kind::noConnection, 0, 0},
        {FakeHttpReply::failing(Kind::timedOut), Kind::timedOut, 0, 0},
    };
    for (const Case& c : cases) http.enqueue(url, c.reply);
    for (const Case& c : cases) {
        sink = std::make_shared<RecordingSink>();
        auto handle = start();
        executor.runUntilNothingScheduled();
        const auto failure = failureOf(handle);
        ASSERT_TRUE(failure) << static_cast<int>(c.kind);
        EXPECT_EQ(failure->kind(), c.kind);
        EXPECT_EQ(failure->status(), c.status);
        EXPECT_EQ(sink->bytes.size(), c.bytesStored);
        // A failing status never reaches the sink.
        EXPECT_EQ(sink->heads.empty(), c.kind != Kind::connectionLost && c.kind != Kind::diskFull);
    }
    sink = std::make_shared<RecordingSink>();
    auto handle = start();
    executor.runUntilNothingScheduled();
    EXPECT_EQ(sink->bytes, file);

    auto unknown = start(0, "https://models.test/missing.bin");
    executor.runUntilNothingScheduled();
    EXPECT_EQ(failureOf(unknown)->status(), 404);
}

TEST_F(FakeHttpDownloadTest, WithoutLengthTheHeadAndProgressHaveNoTotal) {
    http.enqueue(url, FakeHttpReply::withoutLength());
    auto handle = start();
    executor.runUntilNothingScheduled();
    EXPECT_EQ(handle.result().head.contentLength, std::nullopt);
    EXPECT_EQ(progress.back(), (HttpDownloadProgress{3000, std::nullopt}));
}

TEST_F(FakeHttpDownloadTest, SinkFailuresEndTheDownloadAsStorageFailures) {
    sink->failWith = std::errc::no_space_on_device;
    auto full = start();
    executor.runUntilNothingScheduled();
    EXPECT_EQ(failureOf(full)->kind(), Kind::diskFull);
    EXPECT_EQ(failureOf(full)->osError(), ENOSPC);

    sink->failWith = std::errc::permission_denied;
    auto denied = start();
    executor.runUntilNothingScheduled();
    EXPECT_EQ(failureOf(denied)->kind(), Kind::writeFailed);
    EXPECT_EQ(failureOf(denied)->osError(), EACCES);
}

TEST_F(FakeHttpDownloadTest, HangsEndOnlyByCancellationAtOnce) {
    for (FakeHttpReply reply : {FakeHttpReply::hang(), FakeHttpReply::hangAfter(1024)}) {
        http.enqueue(url, reply);
        auto handle = start();
        executor.advance(1h);
        EXPECT_FALSE(handle.done());
        EXPECT_EQ(http.activeRequests(), 1);
        handle.cancel();
        executor.runUntilIdle();
        ASSERT_TRUE(handle.done());
        EXPECT_THROW(handle.result(), CancellationError);
    }
    EXPECT_EQ(sink->bytes.size(), 1024u);
    EXPECT_EQ(http.cancelledRequests(), 2);
    EXPECT_EQ(http.activeRequests(), 0);
}

TEST_F(FakeHttpDownloadTest, CancellingMidBodyStopsWritingAtOnce) {
    auto handle = start();
    executor.advance(60ms);
    handle.cancel();
    executor.runUntilNothingScheduled();
    EXPECT_THROW(handle.result(), CancellationError);
    EXPECT_EQ(sink->bytes.size(), 1024u);
    EXPECT_EQ(http.cancelledRequests(), 1);
}

}  // namespace
}  // namespace nupo::fake
