#pragma once
// A scriptable language model. Tests set its availability and how each request is answered
// (a text, a generation error, another failure, or no answer at all, each after a delay),
// and read back every request with its instructions, prompt and options and whether it was
// cancelled, and every prewarm and session cancel.
//
// availability(), makeSession(), prewarm() and cancel() may be called from any thread;
// respond() runs on one executor, and a cancel() that must end a request in flight is called
// on that executor's thread too. Sessions point back at the model, so it must outlive them.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/ports/language_model.h"
#include "core/model/instant.h"
#include "platform/fake/async_signal.h"

namespace nupo::fake {

struct FakeModelReply {
    enum class Kind { text, generationError, failure, hang };

    Kind kind = Kind::text;
    std::string text;  // the answer, or the error's description
    LanguageModelGenerationError::Kind errorKind = LanguageModelGenerationError::Kind::other;
    Duration delay{};

    static FakeModelReply answer(std::string text, Duration delay = {});
    static FakeModelReply generationError(LanguageModelGenerationError::Kind kind,
                                          std::string description = "generation failed", Duration delay = {});
    // A failure that is not a generation error (std::runtime_error).
    static FakeModelReply failure(std::string description, Duration delay = {});
    // Never answers; only cancellation ends the request.
    static FakeModelReply hang();
};

struct FakeModelRequest {
    std::optional<std::string> instructions;
    std::string prompt;
    GenerationOptions options;
    bool cancelled = false;
    bool finished = false;
};

class FakeLanguageModel final : public LanguageModel {
public:
    // Answers requests in order; when the queue is empty, `responder` decides, and without
    // one the model echoes the prompt.
    std::deque<FakeModelReply> replies;
    std::function<FakeModelReply(const FakeModelRequest&)> responder;

    void setAvailability(EngineAvailability availability);
    // availability() throws std::runtime_error with this text instead of answering.
    void setAvailabilityFailure(std::optional<std::string> failure);

    std::vector<FakeModelRequest> requests() const;
    int availabilityCalls() const;
    int sessionsMade() const;
    int prewarms() const;
    // Instructions of the sessions that were prewarmed, in order.
    std::vector<std::optional<std::string>> prewarmedInstructions() const;
    int sessionsAlive() const;
    // cancel() calls on any session, including those a session's destructor does not make.
    int sessionCancels() const;

    EngineAvailability availability() override;
    std::unique_ptr<LanguageModelSession> makeSession(std::optional<std::string> instructions) override;

private:
    class Session;
    friend class Session;

    mutable std::mutex mutex_;
    EngineAvailability availability_;
    std::optional<std::string> availabilityFailure_;
    std::vector<FakeModelRequest> requests_;
    int availabilityCalls_ = 0;
    int sessionsMade_ = 0;
    int sessionsAlive_ = 0;
    std::vector<std::optional<std::string>> prewarmed_;
    int sessionCancels_ = 0;
};

// Scripted "検出": finds `servers` after `delay` of virtual time, and counts the searches.
class FakeLanguageModelDiscovery final : public LanguageModelDiscovery {
public:
    std::vector<std::string> addresses{"http://127.0.0.1:8080", "http://127.0.0.1:11434/v1",
                                       "http://127.0.0.1:1234/v1"};
    std::vector<LanguageModelServer> servers;
    Duration delay{};

    int discoveries() const noexcept { return discoveries_; }

    std::vector<std::string> usualAddresses() const override { return addresses; }
    Task<std::vector<LanguageModelServer>> discover() override;

private:
    int discoveries_ = 0;
};

}  // namespace nupo::fake
