#include "engines/openai_chat/chat_test_servers.h"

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

void answer(const ChatReply& reply, httplib::Response& response) {
    response.status = reply.status;
    response.set_content(reply.body, reply.contentType.c_str());
}

}  // namespace

namespace chat_bodies {

std::string completion(const std::string& content, const std::string& finishReason) {
    nlohmann::json body{
        {"id", "chatcmpl-test"},
        {"object", "chat.completion"},
        {"created", 1797595200},
        {"model", "test-model"},
        {"choices",
         {{{"index", 0},
           {"message", {{"role", "assistant"}, {"content", content}}},
           {"finish_reason", finishReason}}}},
        {"usage", {{"prompt_tokens", 12}, {"completion_tokens", 3}, {"total_tokens", 15}}},
    };
    return body.dump();
}

std::string modelList(const std::vector<std::pair<std::string, std::string>>& idsAndOwners) {
    nlohmann::json data = nlohmann::json::array();
    for (const auto& [id, owner] : idsAndOwners) {
        data.push_back({{"id", id}, {"object", "model"}, {"created", 1797595200}, {"owned_by", owner}});
    }
    return nlohmann::json{{"object", "list"}, {"data", data}}.dump();
}

std::string error(int code, const std::string& message, const std::string& type) {
    return nlohmann::json{{"error", {{"code", code}, {"message", message}, {"type", type}}}}.dump();
}

}  // namespace chat_bodies

// ---- ChatTestServer ---------------------------------------------------------------------

ChatTestServer::ChatTestServer()
    : models_{200, chat_bodies::modelList({{"test-model", "organization"}})},
      health_{404, "Not Found", "text/plain"},
      chat_{200, chat_bodies::completion("OK")} {
    server_.Get("/v1/models", [this](const httplib::Request&, httplib::Response& response) {
        ChatReply reply;
        {
            std::lock_guard lock(mutex_);
            requestLines_.push_back("GET /v1/models");
            reply = models_;
        }
        answer(reply, response);
    });
    server_.Get("/health", [this](const httplib::Request&, httplib::Response& response) {
        ChatReply reply;
        {
            std::lock_guard lock(mutex_);
            requestLines_.push_back("GET /health");
            reply = health_;
        }
        answer(reply, response);
    });
    server_.Post("/v1/chat/completions",
                 [this](const httplib::Request& request, httplib::Response& response) {
                     ChatReply reply;
                     {
                         std::lock_guard lock(mutex_);
                         requestLines_.push_back("POST /v1/chat/completions");
                         chatRequests_.push_back(nlohmann::json::parse(request.body, nullptr, false));
                         if (!queued_.empty()) {
                             reply = queued_.front();
                             queued_.pop_front();
                         } else {
                             reply = chat_;
                         }
                         changed_.notify_all();
                     }
                     if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
                     answer(reply, response);
                 });
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot bind a test server");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

ChatTestServer::~ChatTestServer() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
}

void ChatTestServer::setModels(ChatReply reply) {
    std::lock_guard lock(mutex_);
    models_ = std::move(reply);
}

void ChatTestServer::setHealth(ChatReply reply) {
    std::lock_guard lock(mutex_);
    health_ = std::move(reply);
}

void ChatTestServer::setChatReply(ChatReply reply) {
    std::lock_guard lock(mutex_);
    chat_ = std::move(reply);
}

void ChatTestServer::queueChatReply(ChatReply reply) {
    std::lock_guard lock(mutex_);
    queued_.push_back(std::move(reply));
}

std::vector<nlohmann::json> ChatTestServer::chatRequests() const {
    std::lock_guard lock(mutex_);
    return chatRequests_;
}

std::vector<std::string> ChatTestServer::requestLines() const {
    std::lock_guard lock(mutex_);
    return requestLines_;
}

bool ChatTestServer::waitForChatRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return chatRequests_.size() >= count; });
}

// ---- SilentChatServer -------------------------------------------------------------------

SilentChatServer::SilentChatServer(SilentBehaviour behaviour) : behaviour_(behaviour) {
    listener_ = listenOnLoopback(port_);
    if (::pipe2(stopPipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    thread_ = std::thread([this] { serve(); });
}

SilentChatServer::~SilentChatServer() {
    const char byte = 'x';
    [[maybe_unused]] const ssize_t n = ::write(stopPipe_[1], &byte, 1);
    thread_.join();
    ::close(listener_);
    ::close(stopPipe_[0]);
    ::close(stopPipe_[1]);
}

bool SilentChatServer::waitForRequest(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return requestSeen_; });
}

std::string SilentChatServer::lastRequestBody() {
    std::lock_guard lock(mutex_);
    return lastRequestBody_;
}

bool SilentChatServer::waitForClientClose(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return clientClosed_; });
}

void SilentChatServer::serve() {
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

void SilentChatServer::handle(int connection) {
    std::string received;
    std::size_t headEnd = std::string::npos;
    std::size_t contentLength = 0;
    bool requestComplete = false;
    bool answered = false;
    for (;;) {
        pollfd fds[2] = {{connection, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        ::poll(fds, 2, 10);
        if (fds[1].revents) return;
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[65536];
            const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
            if (n <= 0) {
                std::lock_guard lock(mutex_);
                if (requestComplete) clientClosed_ = true;
                changed_.notify_all();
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
            case SilentBehaviour::neverAnswer: break;
            case SilentBehaviour::endlessBody:
                if (!answered) {
                    answered = sendAll(connection,
                                       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                       "Transfer-Encoding: chunked\r\n\r\n3\r\n{\"c\r\n");
                }
                if (!sendAll(connection, "1\r\n \r\n")) return;
                break;
            case SilentBehaviour::cutShort:
                sendAll(connection,
                        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n"
                        "{\"choices\":[{\"message\":{\"content\":\"It rains");
                return;
        }
    }
}

int unusedLoopbackPort() {
    int port = 0;
    const int fd = listenOnLoopback(port);
    ::close(fd);
    return port;
}

}  // namespace nupo::testing
