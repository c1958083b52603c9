#pragma once
// The OpenAI-style chat protocol without the transport, as llama-server, Ollama (/v1) and
// LM Studio speak it: where requests go, the chat request, the chat answer and the model list
// read back strictly, and what an unsuccessful answer stands for. Every failure becomes a
// LanguageModelGenerationError whose text is a Japanese sentence for the user.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ports/language_model.h"

namespace nupo::chat {

// The chat API's root ("…/v1") and the server's own root (where llama-server's /health is),
// from the address the user gave with or without /v1 (trailing slashes ignored).
struct Endpoints {
    std::string apiRoot;
    std::string serverRoot;

    std::string models() const { return apiRoot + "/models"; }
    std::string chatCompletions() const { return apiRoot + "/chat/completions"; }
    std::string health() const { return serverRoot + "/health"; }
    bool operator==(const Endpoints&) const = default;
};
Endpoints endpointsFor(std::string_view baseUrl);

struct ChatRequest {
    std::string model;                        // empty: not sent (the server's own model)
    std::optional<std::string> instructions;  // the system message
    std::string prompt;                       // the user message
    GenerationOptions options;                // no temperature: 0
};

// {"model", "messages":[system?, user], "temperature", "max_tokens"?, "stream": false}.
// Text that is not UTF-8 is sent with replacement characters.
std::string encodeChatRequest(const ChatRequest& request);

// The answer's text from a 200 answer (a reasoning model's leading <think> block left out).
// Throws LanguageModelGenerationError: the body not UTF-8, not a chat answer, an answer over
// `maxAnswerBytes`, a refusal, a content filter, an answer cut at the end of the context
// ("length" when no token limit was asked for), an "error" member.
std::string parseChatAnswer(std::string_view body, std::size_t maxAnswerBytes, bool tokenLimitAsked);

struct ListedModel {
    std::string id;
    std::string ownedBy;

    bool operator==(const ListedModel&) const = default;
};

// {"data":[{"id":…}, …]} (and the "models" form some servers add); nullopt when the body is
// not such a list.
std::optional<std::vector<ListedModel>> parseModelList(std::string_view body);

// Whether asking for `wanted` reaches a listed model: the same id, or Ollama's implicit
// ":latest" tag. llama-server serves its one model whatever name is asked for, so a list of
// llama.cpp models always has it.
bool serves(const std::vector<ListedModel>& models, std::string_view wanted);

// What a non-200 answer to a chat request means. The server's own message is quoted (short,
// readable) where it helps.
LanguageModelGenerationError errorForStatus(long status, std::string_view body, std::string_view model);

}  // namespace nupo::chat
