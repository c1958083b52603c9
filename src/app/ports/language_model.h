#pragma once
// The local language model as the polisher sees it, in the words of the engines we run (a
// chat server on this PC): whether it can answer now and, when not, the engine's own reason
// (no server configured, the server not reachable, the model not found, still loading); chat
// sessions with instructions that answer one prompt at a time; a prewarm; cancellation.
// Engines implement it; chunking, time limits and error texts are LocalModelPolisher's.
//
// availability() and makeSession() may be called from any thread (the prewarm runs off the
// main thread). availability() may ask the server, so an engine bounds it to a short wait
// (a fraction of a second) even when the server hangs. respond() is called on the main
// executor, does its blocking work on a worker (runOnWorker) and ends promptly with
// CancellationError when its caller is cancelled.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/async/task.h"

namespace nupo {

// The engine's own report; LocalModelPolisher turns it into a LanguageModelAvailability.
struct EngineAvailability {
    enum class State {
        available,
        // No model has been set up (no server address, or a build without one).
        notConfigured,
        // The server is there but still loading its model.
        loading,
        // Anything else that stops it: the server not reachable, the model not found…
        unavailable,
    };

    State state = State::available;
    // Why not, as a short Japanese phrase for the user ("サーバーに接続できません"); empty when
    // available, and may be empty when the engine has nothing to add.
    std::string reason;

    static EngineAvailability available() { return {}; }
    static EngineAvailability notConfigured(std::string reason = {}) {
        return {State::notConfigured, std::move(reason)};
    }
    static EngineAvailability loading(std::string reason = {}) { return {State::loading, std::move(reason)}; }
    static EngineAvailability unavailable(std::string reason = {}) {
        return {State::unavailable, std::move(reason)};
    }
    bool isAvailable() const noexcept { return state == State::available; }
    bool operator==(const EngineAvailability&) const = default;
};

// Sampling is always the engine's default; absent values are the engine's defaults too.
struct GenerationOptions {
    std::optional<double> temperature;
    std::optional<int> maximumResponseTokens;

    bool operator==(const GenerationOptions&) const = default;
};

// A failed generation. `what()` is the engine's own description, a Japanese sentence for the
// user, shown when the kind is `other`.
class LanguageModelGenerationError : public std::runtime_error {
public:
    enum class Kind {
        // The instructions and prompt do not fit the model's context window.
        contextWindowExceeded,
        // The server's content filter stopped the answer.
        contentFiltered,
        // The model does not handle a language of the text.
        unsupportedLanguage,
        // The server turned the request away for now (too many requests, no free slot).
        serverBusy,
        // The model declined to answer.
        refused,
        // Everything else: a server error, an answer that is not a chat answer, too long…
        other,
    };

    LanguageModelGenerationError(Kind kind, const std::string& description)
        : std::runtime_error(description), kind_(kind) {}
    Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};

// One chat with the model, under fixed instructions (the system message).
class LanguageModelSession {
public:
    // Destroying a session cancels whatever it is still doing.
    virtual ~LanguageModelSession() = default;
    // The answer's text to one user message. Throws LanguageModelGenerationError (or another
    // engine failure); a cancelled caller, or cancel(), gets CancellationError and the engine
    // stops working on it (the connection is closed).
    virtual Task<std::string> respond(std::string prompt, GenerationOptions options) = 0;
    // Starts loading the model ahead of use and returns at once; the loading goes on in the
    // background until it ends or the session is cancelled or destroyed.
    virtual void prewarm() = 0;
    // From any thread: stops the request and the prewarm in flight, if any. Never fails; the
    // session can answer later prompts.
    virtual void cancel() = 0;
};

class LanguageModel {
public:
    virtual ~LanguageModel() = default;
    // Asked afresh on every call, within a short wait.
    virtual EngineAvailability availability() = 0;
    // A new session with no tools and the given instructions (or none).
    virtual std::unique_ptr<LanguageModelSession> makeSession(std::optional<std::string> instructions) = 0;
};

// A chat server found at one address.
struct LanguageModelServer {
    std::string url;
    // As the engine would report it with this address and no model named.
    EngineAvailability availability;
    // As the server lists them, in its order.
    std::vector<std::string> models;

    bool operator==(const LanguageModelServer&) const = default;
};

// The settings window's "検出": which of the usual addresses of chat servers on this PC
// answer. Called on the main executor; the asking happens elsewhere.
class LanguageModelDiscovery {
public:
    virtual ~LanguageModelDiscovery() = default;
    // The addresses it tries, in order.
    virtual std::vector<std::string> usualAddresses() const = 0;
    // The servers that answered, in the order of usualAddresses(). Never fails; a cancelled
    // caller gets CancellationError.
    virtual Task<std::vector<LanguageModelServer>> discover() = 0;
};

}  // namespace nupo
