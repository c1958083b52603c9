#include "platform/linux/wayland/wayland_transfer.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <utility>

namespace nupo::wayland_clipboard {

namespace {

int millisecondsUntil(Instant deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 60000));
}

// A reader that closed its end raises SIGPIPE in the writing thread: keep it from this
// thread while writing, and take it back if our write raised it.
ssize_t writeWithoutSigpipe(int fd, const void* bytes, std::size_t size) {
    sigset_t pipeSignal;
    sigset_t previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    sigset_t pending;
    sigpending(&pending);
    const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
    const ssize_t written = ::write(fd, bytes, size);
    const int error = errno;
    if (written < 0 && error == EPIPE && !alreadyPending) {
        const timespec noWait{0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &noWait) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return written;
}

}  // namespace

ReadResult readTransfer(int fd, const ReadLimits& limits) {
    ReadResult result;
    const Instant end = std::chrono::steady_clock::now() + limits.transferLimit;
    std::array<std::uint8_t, 65536> chunk{};
    while (true) {
        const Instant deadline = std::min(end, std::chrono::steady_clock::now() + limits.answerTimeout);
        pollfd descriptor{fd, POLLIN, 0};
        const int ready = ::poll(&descriptor, 1, millisecondsUntil(deadline));
        if (ready < 0) {
            if (errno == EINTR) continue;
            result.outcome = ReadResult::Outcome::failed;
            return result;
        }
        if (ready == 0) {
            result.outcome = ReadResult::Outcome::timedOut;
            return result;
        }
        const ssize_t got = ::read(fd, chunk.data(), chunk.size());
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            result.outcome = ReadResult::Outcome::failed;
            return result;
        }
        if (got == 0) {
            result.outcome = ReadResult::Outcome::received;
            return result;
        }
        if (result.bytes.size() + static_cast<std::size_t>(got) > limits.maxBytes) {
            result.outcome = ReadResult::Outcome::tooLarge;
            result.bytes.clear();
            return result;
        }
        result.bytes.insert(result.bytes.end(), chunk.begin(), chunk.begin() + got);
    }
}

WriteTransfer::WriteTransfer(int fd, std::shared_ptr<const PasteboardData> data, Instant deadline)
    : fd_(fd), data_(std::move(data)), deadline_(deadline) {
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

WriteTransfer::WriteTransfer(WriteTransfer&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      data_(std::move(other.data_)),
      written_(other.written_),
      deadline_(other.deadline_) {}

WriteTransfer& WriteTransfer::operator=(WriteTransfer&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        data_ = std::move(other.data_);
        written_ = other.written_;
        deadline_ = other.deadline_;
    }
    return *this;
}

WriteTransfer::~WriteTransfer() {
    if (fd_ >= 0) ::close(fd_);
}

bool WriteTransfer::advance() {
    while (written_ < data_->size()) {
        const ssize_t done = writeWithoutSigpipe(fd_, data_->data() + written_, data_->size() - written_);
        if (done < 0) {
            if (errno == EINTR) continue;
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        written_ += static_cast<std::size_t>(done);
    }
    return false;
}

}  // namespace nupo::wayland_clipboard
