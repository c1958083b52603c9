#pragma once
// The language model the program uses while the user may change which one that is: the
// polisher and the self-check hold this one object, and the settings hand it a new engine
// when the language-model address or model changes. Sessions keep the engine they were made
// with alive until they end, so a request in flight finishes (or is cancelled) where it began.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/ports/language_model.h"

namespace nupo {

class LanguageModelSwitch final : public LanguageModel {
public:
    // `engine` must not be null (std::invalid_argument); a build or a setting without a
    // language model passes one that says so (NullLanguageModel, or the chat engine without an
    // address).
    explicit LanguageModelSwitch(std::shared_ptr<LanguageModel> engine);

    // From any thread. Later availability() calls and sessions use `engine` (not null).
    void replace(std::shared_ptr<LanguageModel> engine);
    std::shared_ptr<LanguageModel> current() const;

    EngineAvailability availability() override;
    std::unique_ptr<LanguageModelSession> makeSession(std::optional<std::string> instructions) override;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<LanguageModel> engine_;
};

}  // namespace nupo
