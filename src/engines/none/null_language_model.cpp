#include "engines/none/null_language_model.h"

namespace nupo {

namespace {

class NullSession final : public LanguageModelSession {
public:
    Task<std::string> respond(std::string, GenerationOptions) override {
        throw LanguageModelGenerationError(LanguageModelGenerationError::Kind::other,
                                           "このビルドにはローカル言語モデルがありません");
        co_return std::string();
    }
    void prewarm() override {}
    void cancel() override {}
};

}  // namespace

EngineAvailability NullLanguageModel::availability() {
    return EngineAvailability::notConfigured("このビルドにはローカル言語モデルがありません");
}

std::unique_ptr<LanguageModelSession> NullLanguageModel::makeSession(std::optional<std::string>) {
    return std::make_unique<NullSession>();
}

}  // namespace nupo
