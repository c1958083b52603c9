#include "app/language_model/language_model_switch.h"

#include <stdexcept>
#include <utility>

namespace nupo {

namespace {

// A session of an engine that may have been replaced since: it holds the engine (declared
// first, so it goes last) for as long as the session lives.
class PinnedSession final : public LanguageModelSession {
public:
    PinnedSession(std::shared_ptr<LanguageModel> engine, std::unique_ptr<LanguageModelSession> session)
        : engine_(std::move(engine)), session_(std::move(session)) {}

    Task<std::string> respond(std::string prompt, GenerationOptions options) override {
        return session_->respond(std::move(prompt), options);
    }
    void prewarm() override { session_->prewarm(); }
    void cancel() override { session_->cancel(); }

private:
    std::shared_ptr<LanguageModel> engine_;
    std::unique_ptr<LanguageModelSession> session_;
};

}  // namespace

LanguageModelSwitch::LanguageModelSwitch(std::shared_ptr<LanguageModel> engine) : engine_(std::move(engine)) {
    if (!engine_) throw std::invalid_argument("LanguageModelSwitch needs an engine");
}

void LanguageModelSwitch::replace(std::shared_ptr<LanguageModel> engine) {
    if (!engine) throw std::invalid_argument("LanguageModelSwitch needs an engine");
    std::shared_ptr<LanguageModel> previous;
    {
        std::lock_guard lock(mutex_);
        previous = std::exchange(engine_, std::move(engine));
    }
    // The old engine goes here, outside the lock, once no session holds it any more.
}

std::shared_ptr<LanguageModel> LanguageModelSwitch::current() const {
    std::lock_guard lock(mutex_);
    return engine_;
}

EngineAvailability LanguageModelSwitch::availability() { return current()->availability(); }

std::unique_ptr<LanguageModelSession> LanguageModelSwitch::makeSession(
    std::optional<std::string> instructions) {
    std::shared_ptr<LanguageModel> engine = current();
    auto session = engine->makeSession(std::move(instructions));
    return std::make_unique<PinnedSession>(std::move(engine), std::move(session));
}

}  // namespace nupo
