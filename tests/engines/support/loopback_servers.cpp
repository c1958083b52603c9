#include "engines/support/loopback_servers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace nupo::testing {

namespace {

int listenOnLoopback(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        throw std::runtime_error("bind");
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

bool sendAll(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

// ---- HttpTestServer ----------------------------------------------------------------------

HttpTestServer::HttpTestServer() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot bind a test server");
}

void HttpTestServer::start() {
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() before the loop runs would be lost, and the loop would never end.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpTestServer::~HttpTestServer() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
}

// ---- RawTestServer -----------------------------------------------------------------------

RawTestServer::RawTestServer(RawBehaviour behaviour) : behaviour_(behaviour) {
    listener_ = listenOnLoopback(port_);
    if (::pipe2(stopPipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    thread_ = std::thread([this] { serve(); });
}

RawTestServer::~RawTestServer() {
    const char byte = 'x';
    [[maybe_unused]] const ssize_t n = ::write(stopPipe_[1], &byte, 1);
    thread_.join();
    ::close(listener_);
    ::close(stopPipe_[0]);
    ::close(stopPipe_[1]);
}

bool RawTestServer::waitForRequest(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return requestSeen_; });
}

bool RawTestServer::waitForClientClose(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return clientClosed_; });
}

std::string RawTestServer::lastRequestBody() {
    std::lock_guard lock(mutex_);
    return lastRequestBody_;
}

void RawTestServer::serve() {
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) return;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        handle(connection);
        ::close(connection);
    }
}

void RawTestServer::handle(int connection) {
    std::string received;
    std::size_t headEnd = std::string::npos;
    std::size_t contentLength = 0;
    bool answeredContinue = false;
    bool requestComplete = false;
    bool sentHead = false;
    const auto markClosed = [&] {
        std::lock_guard lock(mutex_);
        clientClosed_ = true;
        changed_.notify_all();
    };
    for (;;) {
        pollfd fds[2] = {{connection, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        ::poll(fds, 2, 20);
        if (fds[1].revents) return;
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[65536];
            const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
            if (n <= 0) {
                if (requestComplete) markClosed();
                return;
            }
            received.append(buffer, static_cast<std::size_t>(n));
        }
        if (headEnd == std::string::npos) {
            headEnd = received.find("\r\n\r\n");
            if (headEnd == std::string::npos) continue;
            std::string head = received.substr(0, headEnd);
            for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (auto at = head.find("content-length:"); at != std::string::npos) {
                contentLength = std::strtoul(head.c_str() + at + 15, nullptr, 10);
            }
            if (head.find("expect: 100-continue") != std::string::npos && !answeredContinue) {
                answeredContinue = true;
                sendAll(connection, "HTTP/1.1 100 Continue\r\n\r\n");
            }
        }
        if (!requestComplete && received.size() >= headEnd + 4 + contentLength) {
            requestComplete = true;
            std::lock_guard lock(mutex_);
            requestSeen_ = true;
            lastRequestBody_ = received.substr(headEnd + 4, contentLength);
            changed_.notify_all();
        }
        if (!requestComplete) continue;
        switch (behaviour_) {
            case RawBehaviour::neverAnswer: break;
            case RawBehaviour::endlessBody:
                if (!sentHead) {
                    sentHead = sendAll(connection,
                                       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                       "Transfer-Encoding: chunked\r\n\r\n9\r\n{\"text\":\"\r\n");
                } else if (!sendAll(connection, "3\r\n\xE3\x81\x82\r\n")) {
                    markClosed();
                    return;
                }
                break;
            case RawBehaviour::cutShort:
                sendAll(connection,
                        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                        "Content-Length: 1000\r\n\r\n{\"text\":\"");
                return;
        }
    }
}

// ---- ClosedPort --------------------------------------------------------------------------

ClosedPort::ClosedPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (fd_ < 0) throw std::runtime_error("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd_);
        throw std::runtime_error("bind");
    }
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
}

ClosedPort::~ClosedPort() { ::close(fd_); }

}  // namespace nupo::testing
