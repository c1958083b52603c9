#include "engines/none/null_language_model.h"

namespace nupo {

namespace {

class NullSession final : public LanguageModelSession {
public:
    Task<std::string> respond(std::string, GenerationOptions) override {
        throw LanguageModelGenerationError(LanguageModelGenerationError::Kind::other,
                                           "no language model in this build");
        co_return std::string();
    }
    void prewarm() override {}
};

}  // namespace

EngineAvailability NullLanguageModel::availability() {
    return EngineAvailability::unavailable(
        EngineAvailability::UnavailableReason::notEnabled);
}

std::unique_ptr<LanguageModelSession> NullLanguageModel::makeSession(std::optional<std::string>) {
    return std::make_unique<NullSession>();
}

}  // namespace nupo
