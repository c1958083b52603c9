#pragma once
// One HTTP exchange with a chat server over libcurl, blocking the calling thread (a worker).
// A cancellation wakes the transfer at once and closes the connection; the server is never
// reached through a proxy and redirects are not followed, so text goes only where the
// address says.

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "core/async/cancellation.h"
#include "core/model/instant.h"

namespace nupo::chat {

struct HttpExchangeRequest {
    std::string url;
    // A POST of this JSON when present, else a GET.
    std::optional<std::string> jsonBody;
    Duration connectTimeout = std::chrono::seconds(2);
    // The whole exchange, from connecting to the body's last byte.
    Duration totalTimeout = std::chrono::seconds(120);
    std::size_t maxBodyBytes = std::size_t{8} << 20;
};

struct HttpExchangeResponse {
    long status = 0;
    std::string body;
};

class TransportError : public std::runtime_error {
public:
    enum class Kind {
        cannotConnect,     // refused, unreachable, or not connected in time
        noAnswer,          // connected, and nothing came back in time
        answerNeverEnded,  // an answer began and did not end in time
        cutShort,          // the connection closed in the middle of the answer
        tooLarge,          // the body went past maxBodyBytes
        other,
    };

    TransportError(Kind kind, const std::string& detail) : std::runtime_error(detail), kind_(kind) {}
    Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};

// Throws CancellationError within milliseconds once any of `stops` is cancelled (also when
// one already is), TransportError when no complete answer came back. Any status is an
// answer.
HttpExchangeResponse exchange(const HttpExchangeRequest& request, std::span<const CancellationToken> stops);

}  // namespace nupo::chat
