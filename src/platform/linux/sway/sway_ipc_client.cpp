#include "platform/linux/sway/sway_ipc_client.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

namespace nupo::sway {

namespace {

using Clock = std::chrono::steady_clock;

io::FileDescriptor connectTo(const std::string& path) {
    sockaddr_un address{};
    if (path.empty() || path.size() >= sizeof address.sun_path) return {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    io::FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket.isOpen()) return {};
    // A local stream socket connects at once or not at all.
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return {};
    return socket;
}

int millisecondsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left);
}

// Writes all of `bytes` before `deadline`.
bool sendAll(int fd, std::string_view bytes, Clock::time_point deadline) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t done = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (done > 0) {
            sent += static_cast<std::size_t>(done);
            continue;
        }
        if (done < 0 && errno == EINTR) continue;
        if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd descriptor{fd, POLLOUT, 0};
            const int wait = millisecondsUntil(deadline);
            if (wait == 0 || ::poll(&descriptor, 1, wait) <= 0) return false;
            continue;
        }
        return false;
    }
    return true;
}

enum class ReadResult { data, wouldBlock, closed };

ReadResult readSome(int fd, FrameReader& reader) {
    char chunk[16384];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got > 0) {
            reader.feed(std::string_view(chunk, static_cast<std::size_t>(got)));
            return ReadResult::data;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return ReadResult::wouldBlock;
        return ReadResult::closed;
    }
}

}  // namespace

std::string socketPathFromEnvironment() {
    const char* path = std::getenv("SWAYSOCK");
    return path ? std::string(path) : std::string();
}

SwayIpcClient::SwayIpcClient(std::string socketPath, std::chrono::milliseconds timeout)
    : socketPath_(std::move(socketPath)), timeout_(timeout) {}

bool SwayIpcClient::connect() {
    socket_ = connectTo(socketPath_);
    return socket_.isOpen();
}

std::optional<std::string> SwayIpcClient::exchange(std::uint32_t type, std::string_view payload) {
    const auto deadline = Clock::now() + timeout_;
    if (!sendAll(socket_.get(), encodeMessage(type, payload), deadline)) return std::nullopt;
    FrameReader reader;
    for (;;) {
        while (auto message = reader.next()) {
            // This connection subscribes to nothing; anything else is not ours to answer.
            if (message->type == type) return std::move(message->payload);
        }
        if (reader.broken()) return std::nullopt;
        pollfd descriptor{socket_.get(), POLLIN, 0};
        const int wait = millisecondsUntil(deadline);
        if (wait == 0) return std::nullopt;
        const int ready = ::poll(&descriptor, 1, wait);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        if (readSome(socket_.get(), reader) == ReadResult::closed) return std::nullopt;
    }
}

std::optional<std::string> SwayIpcClient::request(std::uint32_t type, std::string_view payload) {
    // A connection kept from an earlier call may have been closed by a sway that has since
    // gone or started again: one fresh try.
    const bool wasOpen = socket_.isOpen();
    if (!wasOpen && !connect()) {
        reachable_ = false;
        return std::nullopt;
    }
    auto reply = exchange(type, payload);
    if (!reply && wasOpen && connect()) reply = exchange(type, payload);
    // A connection that failed once is not reused: a late reply would answer the next question.
    if (!reply) socket_.reset();
    reachable_ = reply.has_value();
    return reply;
}

std::optional<SwayWindow> SwayIpcClient::focusedWindow() {
    const auto tree = request(message_type::getTree);
    if (!tree) return std::nullopt;
    return focusedWindowOfTree(*tree);
}

SwayFocusWatch::SwayFocusWatch(std::string socketPath, Listener listener, SwayFocusWatchOptions options)
    : socketPath_(std::move(socketPath)),
      listener_(std::move(listener)),
      options_(options),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!wake_.isOpen()) throw std::system_error(errno, std::generic_category(), "eventfd");
    thread_ = std::thread([this] { run(); });
}

SwayFocusWatch::~SwayFocusWatch() {
    stop_ = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_.get(), &one, sizeof one);
    thread_.join();
}

bool SwayFocusWatch::sleepUnlessStopped(std::chrono::milliseconds interval) {
    if (stop_) return false;
    pollfd descriptor{wake_.get(), POLLIN, 0};
    ::poll(&descriptor, 1, static_cast<int>(interval.count()));
    return !stop_;
}

void SwayFocusWatch::run() {
    while (!stop_) {
        session();
        subscribed_ = false;
        if (!sleepUnlessStopped(options_.retryInterval)) break;
    }
}

void SwayFocusWatch::session() {
    io::FileDescriptor socket = connectTo(socketPath_);
    if (!socket.isOpen()) return;
    const auto deadline = Clock::now() + options_.requestTimeout;
    // The subscription first, then the tree: a focus change between the two is then never lost.
    const std::string hello =
        encodeMessage(message_type::subscribe, R"(["window"])") + encodeMessage(message_type::getTree, "");
    if (!sendAll(socket.get(), hello, deadline)) return;
    FrameReader reader;
    bool answered = false;
    while (!stop_) {
        while (auto message = reader.next()) {
            if (message->type == message_type::subscribe) {
                if (!replySucceeded(message->payload)) return;
                subscribed_ = true;
            } else if (message->type == message_type::getTree) {
                answered = true;
                if (auto window = focusedWindowOfTree(message->payload)) listener_(*window);
            } else if (message->type == message_type::windowEvent) {
                const auto event = parseWindowEvent(message->payload);
                if (event && event->change == "focus") listener_(event->container);
            }
        }
        if (reader.broken()) return;
        pollfd descriptors[2] = {{socket.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
        // A sway that takes the connection but never answers is given up on.
        const int wait = answered && subscribed_ ? -1 : millisecondsUntil(deadline);
        if (wait == 0) return;
        const int ready = ::poll(descriptors, 2, wait);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return;
        if (ready == 0 && !(answered && subscribed_)) return;
        if ((descriptors[1].revents & POLLIN) != 0) return;
        if (descriptors[0].revents != 0 && readSome(socket.get(), reader) == ReadResult::closed) return;
    }
}

}  // namespace nupo::sway
