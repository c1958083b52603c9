#pragma once
// The two ends of a Wayland data transfer, which travels through a pipe: reading another
// client's bytes within time and size limits, and writing ours without ever blocking the loop.

#include <cstddef>
#include <memory>

#include "core/clipboard/pasteboard.h"
#include "core/model/instant.h"

namespace nupo::wayland_clipboard {

struct ReadLimits {
    // How long the writer may stay silent: before its first bytes and between two chunks.
    Duration answerTimeout = std::chrono::seconds(1);
    // The most the whole transfer may take, however steadily it trickles.
    Duration transferLimit = std::chrono::seconds(5);
    std::size_t maxBytes = std::size_t{64} << 20;
};

struct ReadResult {
    enum class Outcome { received, timedOut, tooLarge, failed };
    Outcome outcome = Outcome::failed;
    PasteboardData bytes;  // everything up to the writer's end of file when received
};

// Reads `fd` to its end. The descriptor stays open and is the caller's.
ReadResult readTransfer(int fd, const ReadLimits& limits);

// Our bytes going out to one reader. The descriptor is made non-blocking and closed with the
// transfer; a reader that goes away ends it without a signal reaching the process.
class WriteTransfer {
public:
    WriteTransfer(int fd, std::shared_ptr<const PasteboardData> data, Instant deadline);
    WriteTransfer(WriteTransfer&& other) noexcept;
    WriteTransfer& operator=(WriteTransfer&& other) noexcept;
    WriteTransfer(const WriteTransfer&) = delete;
    WriteTransfer& operator=(const WriteTransfer&) = delete;
    ~WriteTransfer();

    int fd() const { return fd_; }
    Instant deadline() const { return deadline_; }
    // Writes what the pipe takes now; true while bytes remain and the reader is there.
    bool advance();

private:
    int fd_ = -1;
    std::shared_ptr<const PasteboardData> data_;
    std::size_t written_ = 0;
    Instant deadline_;
};

}  // namespace nupo::wayland_clipboard
