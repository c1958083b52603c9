#pragma once
// The language model served by an OpenAI-compatible chat server on this PC: llama-server
// (http://127.0.0.1:8080), Ollama (http://127.0.0.1:11434/v1), LM Studio
// (http://127.0.0.1:1234/v1). Each request is one chat completion: the session's instructions
// as the system message, the prompt as the user message, temperature 0 unless asked
// otherwise, no streaming. Availability is the server's model list (GET /v1/models), read
// within a fraction of a second. A prewarm asks for a one-token answer, which makes every
// one of these servers load the model. Cancelling closes the connection at once.
//
// No credentials: servers that want an API key are reported as such.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/ports/language_model.h"
#include "core/async/cancellation.h"
#include "core/async/worker_pool.h"
#include "core/model/engine_settings.h"
#include "core/model/instant.h"
#include "engines/openai_chat/chat_protocol.h"

namespace nupo {

struct OpenAiChatOptions {
    // The server's address, with or without the /v1 of its API; empty: no language model.
    std::string url;
    // The model asked for; empty: the first the server lists.
    std::string model;
    bool allowRemoteEngines = false;
    Duration connectTimeout = std::chrono::seconds(2);
    // The availability probe, start to end: a server on this PC answers in milliseconds.
    Duration probeTimeout = std::chrono::milliseconds(400);
    // One chat request; the polisher's own limit per request is shorter.
    Duration requestTimeout = std::chrono::seconds(120);
    // Loading a large model can take minutes.
    Duration prewarmTimeout = std::chrono::minutes(5);
    // The answer's text, and the whole body around it (JSON escapes take up to 6 bytes a
    // character).
    std::size_t maxAnswerBytes = std::size_t{1} << 20;
    std::size_t maxBodyBytes = std::size_t{8} << 20;

    static OpenAiChatOptions fromSettings(const EngineSettings& settings);
};

class OpenAiChatModel final : public LanguageModel {
public:
    explicit OpenAiChatModel(OpenAiChatOptions options);
    // Cancels everything still in flight (prewarms included) and waits for it, which takes
    // milliseconds. Sessions must not outlive the model.
    ~OpenAiChatModel() override;
    OpenAiChatModel(const OpenAiChatModel&) = delete;
    OpenAiChatModel& operator=(const OpenAiChatModel&) = delete;

    const OpenAiChatOptions& options() const noexcept;

    EngineAvailability availability() override;
    std::unique_ptr<LanguageModelSession> makeSession(std::optional<std::string> instructions) override;

    // The availability probe with what it saw: whether anything at the address answered
    // HTTP (a server that is not a chat server too), and the models it listed.
    struct ServerProbe {
        EngineAvailability availability;
        bool answered = false;
        std::vector<chat::ListedModel> models;
    };
    ServerProbe probeServer();

    struct Core;

private:
    std::shared_ptr<Core> core_;
    WorkerPool workers_;
};

}  // namespace nupo
