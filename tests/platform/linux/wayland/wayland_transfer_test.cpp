#include "platform/linux/wayland/wayland_transfer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <numeric>
#include <thread>

namespace nupo::wayland_clipboard {
namespace {

using namespace std::chrono_literals;

// A pipe whose ends close with the test.
struct Pipe {
    Pipe() { EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0); }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    void closeRead() {
        if (ends[0] >= 0) ::close(ends[0]);
        ends[0] = -1;
    }
    void closeWrite() {
        if (ends[1] >= 0) ::close(ends[1]);
        ends[1] = -1;
    }
    int readEnd() const { return ends[0]; }
    int writeEnd() const { return ends[1]; }
    int ends[2] = {-1, -1};
};

PasteboardData counting(std::size_t size) {
    PasteboardData bytes(size);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
    return bytes;
}

ReadLimits quick() { return ReadLimits{100ms, 2s, 1 << 20}; }

TEST(ReadTransfer, ReadsEverythingUpToTheWritersEnd) {
    Pipe pipe;
    const PasteboardData sent = counting(300000);
    std::thread writer([&] {
        WriteTransfer transfer(pipe.writeEnd(), std::make_shared<const PasteboardData>(sent),
                               std::chrono::steady_clock::now() + 5s);
        pipe.ends[1] = -1;  // the transfer closes it
        while (transfer.advance()) std::this_thread::sleep_for(1ms);
    });
    const ReadResult result = readTransfer(pipe.readEnd(), quick());
    writer.join();
    EXPECT_EQ(result.outcome, ReadResult::Outcome::received);
    EXPECT_EQ(result.bytes, sent);
}

TEST(ReadTransfer, AnEmptyTransferIsReceivedEmpty) {
    Pipe pipe;
    pipe.closeWrite();
    const ReadResult result = readTransfer(pipe.readEnd(), quick());
    EXPECT_EQ(result.outcome, ReadResult::Outcome::received);
    EXPECT_TRUE(result.bytes.empty());
}

TEST(ReadTransfer, AWriterThatStaysSilentTimesOut) {
    Pipe pipe;
    ASSERT_EQ(::write(pipe.writeEnd(), "ab", 2), 2);
    const ReadResult result = readTransfer(pipe.readEnd(), quick());
    EXPECT_EQ(result.outcome, ReadResult::Outcome::timedOut);
}

TEST(ReadTransfer, AWriterThatTricklesPastTheTransferLimitTimesOut) {
    Pipe pipe;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        while (!done) {
            [[maybe_unused]] const ssize_t written = ::write(pipe.writeEnd(), "x", 1);
            std::this_thread::sleep_for(20ms);
        }
    });
    const auto started = std::chrono::steady_clock::now();
    const ReadResult result = readTransfer(pipe.readEnd(), ReadLimits{100ms, 300ms, 1 << 20});
    done = true;
    writer.join();
    EXPECT_EQ(result.outcome, ReadResult::Outcome::timedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

TEST(ReadTransfer, ContentsLargerThanTheLimitAreRefused) {
    Pipe pipe;
    const PasteboardData sent = counting(5000);
    ASSERT_EQ(::write(pipe.writeEnd(), sent.data(), sent.size()), 5000);
    pipe.closeWrite();
    const ReadResult result = readTransfer(pipe.readEnd(), ReadLimits{100ms, 2s, 4096});
    EXPECT_EQ(result.outcome, ReadResult::Outcome::tooLarge);
    EXPECT_TRUE(result.bytes.empty());
}

TEST(WriteTransfer, AFullPipeMakesItWaitInsteadOfBlocking) {
    Pipe pipe;
    WriteTransfer transfer(pipe.writeEnd(), std::make_shared<const PasteboardData>(counting(1 << 20)),
                           std::chrono::steady_clock::now() + 5s);
    pipe.ends[1] = -1;
    EXPECT_TRUE(transfer.advance());  // the pipe holds far less than 1 MiB
}

TEST(WriteTransfer, AReaderThatWentAwayEndsItWithoutASignal) {
    // The default action of SIGPIPE would end this test program.
    struct sigaction previous {};
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &fallback, &previous);
    Pipe pipe;
    pipe.closeRead();
    WriteTransfer transfer(pipe.writeEnd(), std::make_shared<const PasteboardData>(counting(10)),
                           std::chrono::steady_clock::now() + 5s);
    pipe.ends[1] = -1;
    EXPECT_FALSE(transfer.advance());
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
    sigaction(SIGPIPE, &previous, nullptr);
}

}  // namespace
}  // namespace nupo::wayland_clipboard
