#pragma once
// Where the recogniser's requests go and what that server's model can do: a server the program
// manages itself (managed_whisper_server.h) or one the user runs (ExternalWhisperServer).
// Called on the main executor.

#include <optional>
#include <string>
#include <vector>

#include "app/ports/speech_recognizer.h"
#include "core/async/task.h"
#include "engines/whisper_server/whisper_protocol.h"

namespace nupo {

class WhisperServer {
public:
    virtual ~WhisperServer() = default;

    // The base URL ("http://127.0.0.1:8080") of a server ready for a request; a managed one
    // is started (or restarted) first. Throws WhisperError.
    virtual Task<std::string> ready() = 0;
    virtual WhisperApi api() const = 0;
    // What keeps every request from working as things stand, for the user (see
    // SpeechRecognizer::unavailableReason); nullopt when requests may work.
    virtual std::optional<std::string> unavailableReason() const { return std::nullopt; }

    virtual std::vector<SpeechLanguage> supportedLanguages() const = 0;
    virtual SpeechModelState modelState(const SpeechLanguage& language) const = 0;
    virtual Task<void> installModel(SpeechLanguage language, SpeechModelInstallObserver onProgress) = 0;
};

// A server the user runs at a fixed address. Its model is its own business: both languages
// count as supported and installed, and installing does nothing.
class ExternalWhisperServer final : public WhisperServer {
public:
    // The address is checked at every request (WhisperClient::checkServerUrl).
    ExternalWhisperServer(std::string baseUrl, WhisperApi api) : baseUrl_(std::move(baseUrl)), api_(api) {}

    Task<std::string> ready() override { co_return baseUrl_; }
    WhisperApi api() const override { return api_; }
    std::vector<SpeechLanguage> supportedLanguages() const override { return {{"ja"}, {"en"}}; }
    SpeechModelState modelState(const SpeechLanguage&) const override { return SpeechModelState::installed; }
    Task<void> installModel(SpeechLanguage, SpeechModelInstallObserver) override { co_return; }

private:
    std::string baseUrl_;
    WhisperApi api_;
};

}  // namespace nupo
