#include "engines/openai_chat/chat_test_servers.h"

namespace nupo::testing {

namespace {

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
    http_.server().Get("/v1/models", [this](const httplib::Request&, httplib::Response& response) {
        ChatReply reply;
        {
            std::lock_guard lock(mutex_);
            requestLines_.push_back("GET /v1/models");
            reply = models_;
        }
        answer(reply, response);
    });
    http_.server().Get("/health", [this](const httplib::Request&, httplib::Response& response) {
        ChatReply reply;
        {
            std::lock_guard lock(mutex_);
            requestLines_.push_back("GET /health");
            reply = health_;
        }
        answer(reply, response);
    });
    http_.server().Post("/v1/chat/completions",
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
    http_.start();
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

}  // namespace nupo::testing
