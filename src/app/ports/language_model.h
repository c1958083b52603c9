#pragma once
// The on-device language model as the polisher sees it: whether it can be used and why not,
// fresh conversations with instructions, cancellable answers, a prewarm, and the kinds of
// generation failures. Engines implement it; chunking, time limits and error texts are
// LocalModelPolisher's.
//
// availability() and makeSession() may be called from any thread (the prewarm runs off the
// main thread); respond() is called on the main executor, does its blocking work on a worker
// (runOnWorker) and ends promptly with CancellationError when its caller is cancelled.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/async/task.h"

namespace nupo {

// The engine's own report; LocalModelPolisher turns it into a LanguageModelAvailability.
struct EngineAvailability {
    enum class UnavailableReason { deviceNotEligible, notEnabled, modelNotReady, other };

    // nullopt: the model can be used.
    std::optional<UnavailableReason> unavailableReason;

    static EngineAvailability available() { return {}; }
    static EngineAvailability unavailable(UnavailableReason reason) { return {reason}; }
    bool isAvailable() const { return !unavailableReason.has_value(); }
    bool operator==(const EngineAvailability&) const = default;
};

// Sampling is always the engine's default; absent values are the engine's defaults too.
struct GenerationOptions {
    std::optional<double> temperature;
    std::optional<int> maximumResponseTokens;

    bool operator==(const GenerationOptions&) const = default;
};

// A failed generation. `what()` is the engine's own description, shown when the kind is
// `other`.
class LanguageModelGenerationError : public std::runtime_error {
public:
    enum class Kind {
        exceededContextWindowSize,
        guardrailViolation,
        unsupportedLanguageOrLocale,
        rateLimited,
        refusal,
        other,
    };

    LanguageModelGenerationError(Kind kind, const std::string& description)
        : std::runtime_error(description), kind_(kind) {}
    Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};

// One conversation with the model.
class LanguageModelSession {
public:
    virtual ~LanguageModelSession() = default;
    // The answer's text. Throws LanguageModelGenerationError (or another engine failure);
    // a cancelled caller gets CancellationError and the engine stops working on it.
    virtual Task<std::string> respond(std::string prompt, GenerationOptions options) = 0;
    // Starts loading the model ahead of use and returns at once.
    virtual void prewarm() = 0;
};

class LanguageModel {
public:
    virtual ~LanguageModel() = default;
    // Asked afresh on every call; cheap.
    virtual EngineAvailability availability() = 0;
    // A new conversation with no tools and the given instructions (or none).
    virtual std::unique_ptr<LanguageModelSession> makeSession(std::optional<std::string> instructions) = 0;
};

}  // namespace nupo
