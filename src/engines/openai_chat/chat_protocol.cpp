#include "engines/openai_chat/chat_protocol.h"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

#include "core/text/text.h"

namespace nupo::chat {

namespace {

using Json = nlohmann::json;
using Kind = LanguageModelGenerationError::Kind;

constexpr std::size_t kMiB = std::size_t{1} << 20;

LanguageModelGenerationError failure(Kind kind, std::string description) {
    return LanguageModelGenerationError(kind, description);
}

LanguageModelGenerationError unreadable() {
    return failure(Kind::other, "言語モデルのサーバーの応答を読み取れませんでした");
}

std::string lowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string sizeText(std::size_t bytes) {
    if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
    if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KiB";
    return std::to_string(bytes) + " バイト";
}

// `text` cut to at most `limit` bytes without splitting a character, control characters
// (line breaks included) as spaces, trimmed.
std::string displayable(std::string_view text, std::size_t limit) {
    std::string out;
    for (char32_t scalar : text::toScalars(text)) {
        if (scalar < 0x20 || (scalar >= 0x7F && scalar < 0xA0)) scalar = U' ';
        const std::string piece = text::fromScalars(std::u32string(1, scalar));
        if (out.size() + piece.size() > limit) {
            out += "…";
            break;
        }
        out += piece;
    }
    return text::trim(out);
}

std::optional<Json> parseObject(std::string_view body) {
    if (!text::isValidUtf8(body)) return std::nullopt;
    Json document = Json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded() || !document.is_object()) return std::nullopt;
    return document;
}

const std::string* stringMember(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return nullptr;
    return &found->get_ref<const std::string&>();
}

std::string memberText(const Json& object, const char* key) {
    if (!object.is_object()) return {};
    auto found = object.find(key);
    if (found == object.end()) return {};
    if (found->is_string()) return found->get_ref<const std::string&>();
    if (found->is_number_integer()) return std::to_string(found->get<long long>());
    return {};
}

struct ServerError {
    std::string type;
    std::string code;
    std::string message;
};

// The "error" member: {"message","type","code"} (OpenAI, llama-server, Ollama's /v1) or a
// bare text (Ollama's own API).
std::optional<ServerError> serverErrorOf(const Json& document) {
    auto found = document.find("error");
    if (found == document.end()) return std::nullopt;
    if (found->is_string()) return ServerError{{}, {}, found->get<std::string>()};
    if (!found->is_object()) return ServerError{};
    return ServerError{memberText(*found, "type"), memberText(*found, "code"), memberText(*found, "message")};
}

bool mentionsContextOverflow(const ServerError& error) {
    if (error.type == "exceed_context_size_error" || error.code == "context_length_exceeded") return true;
    const std::string message = lowercase(error.message);
    if (message.find("context") == std::string::npos) return false;
    for (const char* sign :
         {"exceed", "too long", "longer than", "too many tokens", "context length", "context size"}) {
        if (message.find(sign) != std::string::npos) return true;
    }
    return false;
}

bool mentionsContentFilter(const ServerError& error) {
    return error.code == "content_filter" || error.code == "content_policy_violation" ||
           error.type == "content_filter";
}

LanguageModelGenerationError classify(std::optional<long> status, const std::optional<ServerError>& error,
                                      std::string_view model) {
    const ServerError none;
    const ServerError& e = error ? *error : none;
    if (mentionsContextOverflow(e)) {
        return failure(Kind::contextWindowExceeded, "文字数が言語モデルの上限を超えました");
    }
    if (mentionsContentFilter(e)) {
        return failure(Kind::contentFiltered, "言語モデルのサーバーの内容フィルターで止められました");
    }
    const std::string message = displayable(e.message, 200);
    const std::string detail = message.empty() ? std::string() : ": " + message;
    if (status == 404) {
        const bool aboutModel = lowercase(e.message).find("model") != std::string::npos;
        if (aboutModel || !model.empty()) {
            const std::string name = model.empty() ? std::string("指定") : "「" + std::string(model) + "」";
            return failure(Kind::other, "言語モデルのサーバーにモデル" + name + "がありません" +
                                            (message.empty() ? "" : "（" + message + "）"));
        }
        return failure(Kind::other, "このサーバーには OpenAI 互換のチャット API がありません");
    }
    if (status == 429) {
        return failure(Kind::serverBusy, "言語モデルのサーバーが混雑しています（HTTP 429" + detail + "）");
    }
    if (status == 503) {
        return failure(Kind::serverBusy,
                       "言語モデルのサーバーが準備中か混雑しています（HTTP 503" + detail + "）");
    }
    if (status == 401 || status == 403) {
        return failure(Kind::other,
                       "言語モデルのサーバーが API キーを求めています（このアプリは鍵を保存しません）");
    }
    if (status) {
        return failure(Kind::other, "言語モデルのサーバーがエラーを返しました（HTTP " +
                                        std::to_string(*status) + detail + "）");
    }
    return failure(Kind::other, "言語モデルのサーバーがエラーを返しました" +
                                    (message.empty() ? std::string() : "（" + message + "）"));
}

// The text of a message's content: a string, or the text parts of a list of parts.
std::optional<std::string> contentText(const Json& message) {
    auto found = message.find("content");
    if (found == message.end() || found->is_null()) return std::string();
    if (found->is_string()) return found->get<std::string>();
    if (!found->is_array()) return std::nullopt;
    std::string text;
    for (const Json& part : *found) {
        const std::string* type = stringMember(part, "type");
        const std::string* value = stringMember(part, "text");
        if (!type || *type != "text" || !value) return std::nullopt;
        text += *value;
    }
    return text;
}

// Reasoning models on some servers put their thinking before the answer in the content.
std::string withoutThinking(std::string content) {
    const std::string_view trimmed = text::trimView(content);
    constexpr std::string_view open = "<think>";
    constexpr std::string_view close = "</think>";
    if (trimmed.substr(0, open.size()) != open) return content;
    const std::size_t end = trimmed.find(close);
    if (end == std::string_view::npos) return content;
    return std::string(trimmed.substr(end + close.size()));
}

}  // namespace

Endpoints endpointsFor(std::string_view baseUrl) {
    std::string base(baseUrl);
    while (!base.empty() && base.back() == '/') base.pop_back();
    constexpr std::string_view version = "/v1";
    if (base.size() >= version.size() && lowercase(base.substr(base.size() - version.size())) == version) {
        return Endpoints{base, base.substr(0, base.size() - version.size())};
    }
    return Endpoints{base + std::string(version), base};
}

std::string encodeChatRequest(const ChatRequest& request) {
    Json messages = Json::array();
    if (request.instructions) messages.push_back({{"role", "system"}, {"content", *request.instructions}});
    messages.push_back({{"role", "user"}, {"content", request.prompt}});
    Json body = Json::object();
    if (!request.model.empty()) body["model"] = request.model;
    body["messages"] = std::move(messages);
    body["temperature"] = request.options.temperature.value_or(0.0);
    if (request.options.maximumResponseTokens) body["max_tokens"] = *request.options.maximumResponseTokens;
    body["stream"] = false;
    return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string parseChatAnswer(std::string_view body, std::size_t maxAnswerBytes, bool tokenLimitAsked) {
    if (!text::isValidUtf8(body)) throw failure(Kind::other, "言語モデルの応答が UTF-8 の文字ではありません");
    const std::optional<Json> document = parseObject(body);
    if (!document) throw unreadable();
    if (auto error = serverErrorOf(*document)) throw classify(std::nullopt, error, {});

    auto choices = document->find("choices");
    if (choices == document->end() || !choices->is_array() || choices->empty()) throw unreadable();
    const Json& choice = choices->front();
    if (!choice.is_object()) throw unreadable();
    auto message = choice.find("message");
    if (message == choice.end() || !message->is_object()) throw unreadable();

    const std::string* finishReason = stringMember(choice, "finish_reason");
    if (const std::string* refusal = stringMember(*message, "refusal");
        refusal && !text::trimView(*refusal).empty()) {
        throw failure(Kind::refused, "言語モデルが回答を断りました（" + displayable(*refusal, 200) + "）");
    }
    if (finishReason && *finishReason == "content_filter") {
        throw failure(Kind::contentFiltered, "言語モデルのサーバーの内容フィルターで止められました");
    }
    // Nobody asked for a limit, so the answer ran into the end of the model's context.
    if (finishReason && *finishReason == "length" && !tokenLimitAsked) {
        throw failure(Kind::contextWindowExceeded, "言語モデルの応答が上限の長さで途切れました");
    }
    std::optional<std::string> content = contentText(*message);
    if (!content) throw unreadable();
    if (content->size() > maxAnswerBytes) {
        throw failure(Kind::other, "言語モデルの応答が長すぎます（上限 " + sizeText(maxAnswerBytes) + "）");
    }
    return withoutThinking(std::move(*content));
}

std::optional<std::vector<ListedModel>> parseModelList(std::string_view body) {
    const std::optional<Json> document = parseObject(body);
    if (!document) return std::nullopt;
    std::vector<ListedModel> models;
    auto data = document->find("data");
    if (data != document->end()) {
        if (!data->is_array()) return std::nullopt;
        for (const Json& entry : *data) {
            const std::string* id = stringMember(entry, "id");
            if (!id) return std::nullopt;
            const std::string* owner = stringMember(entry, "owned_by");
            models.push_back({*id, owner ? *owner : std::string()});
        }
        return models;
    }
    auto listed = document->find("models");
    if (listed == document->end() || !listed->is_array()) return std::nullopt;
    for (const Json& entry : *listed) {
        const std::string* id = stringMember(entry, "model");
        if (!id) id = stringMember(entry, "name");
        if (!id) return std::nullopt;
        models.push_back({*id, {}});
    }
    return models;
}

bool serves(const std::vector<ListedModel>& models, std::string_view wanted) {
    if (models.empty()) return false;
    constexpr std::string_view latest = ":latest";
    for (const ListedModel& model : models) {
        if (model.id == wanted) return true;
        if (wanted.find(':') == std::string_view::npos &&
            model.id == std::string(wanted) + std::string(latest)) {
            return true;
        }
        if (wanted.size() > latest.size() && wanted.substr(wanted.size() - latest.size()) == latest &&
            model.id == wanted.substr(0, wanted.size() - latest.size())) {
            return true;
        }
    }
    return std::all_of(models.begin(), models.end(),
                       [](const ListedModel& model) { return model.ownedBy == "llamacpp"; });
}

LanguageModelGenerationError errorForStatus(long status, std::string_view body, std::string_view model) {
    std::optional<ServerError> error;
    if (const std::optional<Json> document = parseObject(body)) {
        error = serverErrorOf(*document);
    } else if (text::isValidUtf8(body) && !text::trimView(body).empty()) {
        error = ServerError{{}, {}, std::string(body)};  // a plain-text error page
    }
    return classify(status, error, model);
}

}  // namespace nupo::chat
