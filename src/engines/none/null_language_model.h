#pragma once
// The language model of a build without one: reported as not configured, and every request
// fails.

#include "app/ports/language_model.h"

namespace nupo {

class NullLanguageModel final : public LanguageModel {
public:
    EngineAvailability availability() override;
    std::unique_ptr<LanguageModelSession> makeSession(std::optional<std::string> instructions) override;
};

}  // namespace nupo
