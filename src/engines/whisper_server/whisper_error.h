#pragma once
// Why the whisper engine could not transcribe, with the sentence the user reads. The
// transcriber shows what() as the detail of its recognition failure.

#include <stdexcept>
#include <string>

namespace nupo {

class WhisperError : public std::runtime_error {
public:
    enum class Kind {
        invalidUrl,        // the configured address is not an http(s) URL
        notLoopback,       // the address leaves this PC and that is not allowed
        audioUnreadable,   // the recording could not be decoded
        connectionFailed,  // nobody listens at the address
        timedOut,          // no (complete) answer in time
        connectionLost,    // the answer broke off
        badRequest,        // 400
        notFound,          // 404: wrong path or API kind
        loading,           // 503: the server is still loading its model
        serverError,       // any other status
        invalidResponse,   // not the JSON we expect
        notUtf8,           // the answer's text is not UTF-8
        responseTooLarge,
        noModel,           // a managed server has no model to serve
        serverNotStarted,  // a managed server could not be started or keeps stopping
        other,
    };

    WhisperError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}

    Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};

}  // namespace nupo
