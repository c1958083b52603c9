#pragma once
// Chat servers the tests start on 127.0.0.1 at a free port. ChatTestServer answers the way
// llama-server, Ollama's /v1 and LM Studio do (model list, chat completions, errors, health)
// and records every request; SilentChatServer misbehaves at the socket level (never answers,
// a body that never ends, an answer cut short) and sees when the client hangs up.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace nupo::testing {

struct ChatReply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json; charset=utf-8";
    std::chrono::milliseconds delay{0};
};

// Bodies as the servers write them.
namespace chat_bodies {
std::string completion(const std::string& content, const std::string& finishReason = "stop");
// {"object":"list","data":[{"id","object":"model","owned_by"}…]}.
std::string modelList(const std::vector<std::pair<std::string, std::string>>& idsAndOwners);
// {"error":{"code","message","type"}}.
std::string error(int code, const std::string& message, const std::string& type);
}  // namespace chat_bodies

class ChatTestServer {
public:
    ChatTestServer();
    ~ChatTestServer();
    ChatTestServer(const ChatTestServer&) = delete;
    ChatTestServer& operator=(const ChatTestServer&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // GET /v1/models (default: one model "test-model" owned by "organization").
    void setModels(ChatReply reply);
    // GET /health (default 404, as servers without one answer).
    void setHealth(ChatReply reply);
    // POST /v1/chat/completions: queued replies first, then this one (default: "OK").
    void setChatReply(ChatReply reply);
    void queueChatReply(ChatReply reply);

    // The JSON bodies of the chat requests, in order.
    std::vector<nlohmann::json> chatRequests() const;
    // "GET /v1/models", "POST /v1/chat/completions"… in order.
    std::vector<std::string> requestLines() const;
    // Waits until `count` chat requests have arrived.
    bool waitForChatRequests(std::size_t count, std::chrono::milliseconds timeout) const;

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    ChatReply models_;
    ChatReply health_;
    ChatReply chat_;
    std::deque<ChatReply> queued_;
    std::vector<nlohmann::json> chatRequests_;
    std::vector<std::string> requestLines_;
};

enum class SilentBehaviour {
    neverAnswer,  // reads the request and writes nothing
    endlessBody,  // a 200 whose chunked body goes on forever
    cutShort,     // promises more than it sends, then closes
};

class SilentChatServer {
public:
    explicit SilentChatServer(SilentBehaviour behaviour);
    ~SilentChatServer();
    SilentChatServer(const SilentChatServer&) = delete;
    SilentChatServer& operator=(const SilentChatServer&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Whether a whole request (head and body) arrived within `timeout`.
    bool waitForRequest(std::chrono::milliseconds timeout);
    // Whether the client closed the connection within `timeout` after its request.
    bool waitForClientClose(std::chrono::milliseconds timeout);
    // The body of the last whole request.
    std::string lastRequestBody();

private:
    void serve();
    void handle(int connection);

    SilentBehaviour behaviour_;
    int listener_ = -1;
    int port_ = 0;
    int stopPipe_[2] = {-1, -1};
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool requestSeen_ = false;
    bool clientClosed_ = false;
    std::string lastRequestBody_;
};

// A port on 127.0.0.1 where nothing listens.
int unusedLoopbackPort();

}  // namespace nupo::testing
