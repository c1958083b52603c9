// The chat engine against an instant server on this PC: the availability probe (GET
// /v1/models, a fresh connection each time, as the settings window and every English-mode
// dictation ask it) and a whole chat request, so the figures are the client's own cost.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/async/manual_executor.h"
#include "engines/openai_chat/openai_chat_model.h"

namespace {

using namespace nupo;

// Answers every request at once, one connection at a time, the way llama-server words it.
class InstantChatServer {
public:
    InstantChatServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 64) != 0) {
            throw std::runtime_error("cannot listen on loopback");
        }
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~InstantChatServer() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    void serve() {
        const std::string models =
            R"({"object":"list","data":[{"id":"/models/qwen2.5-7b-instruct-q4_k_m.gguf","object":"model",)"
            R"("created":1797595200,"owned_by":"llamacpp","meta":{"n_ctx_train":32768}}]})";
        const std::string completion =
            R"({"id":"chatcmpl-1","object":"chat.completion","created":1797595200,"model":"m","choices":[)"
            R"({"index":0,"message":{"role":"assistant","content":"It will rain tomorrow."},"finish_reason":"stop"}],)"
            R"("usage":{"prompt_tokens":120,"completion_tokens":6,"total_tokens":126}})";
        while (!stopping_) {
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) continue;
            std::string request;
            char buffer[16384];
            std::size_t headEnd = std::string::npos;
            std::size_t bodyLength = 0;
            while (true) {
                const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, static_cast<std::size_t>(n));
                if (headEnd == std::string::npos &&
                    (headEnd = request.find("\r\n\r\n")) != std::string::npos) {
                    if (auto at = request.find("Content-Length: "); at != std::string::npos && at < headEnd) {
                        bodyLength = std::stoul(request.substr(at + 16));
                    }
                }
                if (headEnd != std::string::npos && request.size() >= headEnd + 4 + bodyLength) break;
            }
            const std::string& body = request.rfind("GET", 0) == 0 ? models : completion;
            const std::string answer =
                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            (void)::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::close(connection);
        }
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

OpenAiChatOptions optionsFor(const InstantChatServer& server) {
    OpenAiChatOptions options;
    options.url = server.url();
    options.model = "qwen2.5:7b";
    return options;
}

void BM_AvailabilityProbe(benchmark::State& state) {
    InstantChatServer server;
    OpenAiChatModel model(optionsFor(server));
    for (auto _ : state) {
        EngineAvailability availability = model.availability();
        if (!availability.isAvailable()) {
            state.SkipWithError(availability.reason.c_str());
            break;
        }
        benchmark::DoNotOptimize(availability);
    }
}
BENCHMARK(BM_AvailabilityProbe)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);

void BM_ChatRequest(benchmark::State& state) {
    InstantChatServer server;
    OpenAiChatModel model(optionsFor(server));
    ManualExecutor executor;
    const std::string instructions(1500, 'i');
    const std::string prompt = "<transcript>\n明日は雨が降るので傘を持っていきます。\n</transcript>";
    for (auto _ : state) {
        auto session = model.makeSession(instructions);
        std::string answer =
            executor.runUntilComplete(session->respond(prompt, GenerationOptions{0.0, std::nullopt}));
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(BM_ChatRequest)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);

}  // namespace
