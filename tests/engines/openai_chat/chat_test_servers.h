#pragma once
// A chat server the tests start on 127.0.0.1 at a free port: it answers the way llama-server,
// Ollama's /v1 and LM Studio do (model list, chat completions, errors, health) and records
// every request. Servers that misbehave at the socket level are RawTestServer's.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engines/support/loopback_servers.h"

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

    std::string url() const { return http_.url(); }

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
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    ChatReply models_;
    ChatReply health_;
    ChatReply chat_;
    std::deque<ChatReply> queued_;
    std::vector<nlohmann::json> chatRequests_;
    std::vector<std::string> requestLines_;
    // Last, so that it stops before what its handlers read is gone.
    HttpTestServer http_;
};

}  // namespace nupo::testing
