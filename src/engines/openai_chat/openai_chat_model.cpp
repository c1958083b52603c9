#include "engines/openai_chat/openai_chat_model.h"

#include <curl/curl.h>

#include <array>
#include <mutex>
#include <utility>

#include "core/text/text.h"
#include "engines/openai_chat/chat_transport.h"

namespace nupo {

namespace {

using Kind = LanguageModelGenerationError::Kind;
using TransportKind = chat::TransportError::Kind;

void startCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The address as the user wrote it, for messages.
std::string label(std::string_view url) {
    std::string out(url);
    while (!out.empty() && out.back() == '/') out.pop_back();
    return out;
}

// Libcurl's reading of the host must agree with ours before anything is sent: a parser
// difference must never turn a loopback address into another machine.
bool curlSeesTheSameHost(const std::string& url, const EngineUrlCheck& check) {
    CURLU* handle = curl_url();
    if (handle == nullptr) return false;
    bool same = false;
    char* host = nullptr;
    if (curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK && host != nullptr) {
        std::string seen(host);
        if (seen.size() >= 2 && seen.front() == '[' && seen.back() == ']')
            seen = seen.substr(1, seen.size() - 2);
        same = check.isLoopback ? isLoopbackHost(seen) : true;
    }
    curl_free(host);
    curl_url_cleanup(handle);
    return same;
}

}  // namespace

// What the model, its sessions and their background jobs share; jobs keep it alive.
struct OpenAiChatModel::Core {
    explicit Core(OpenAiChatOptions o)
        : options(std::move(o)),
          trimmedUrl(text::trim(options.url)),
          check(checkEngineUrl(trimmedUrl, options.allowRemoteEngines)),
          endpoints(chat::endpointsFor(trimmedUrl)) {
        if (check.ok() && !curlSeesTheSameHost(trimmedUrl, check)) {
            check.problem = EngineUrlProblem::notThisComputer;
        }
    }

    const OpenAiChatOptions options;
    const std::string trimmedUrl;
    EngineUrlCheck check;
    const chat::Endpoints endpoints;
    CancellationSource shutdown;

    std::mutex mutex;
    std::optional<std::string> firstListedModel;  // from the latest list, for an unnamed model

    bool configured() const { return !trimmedUrl.empty(); }

    // `stops` include the shutdown.
    chat::HttpExchangeResponse get(const std::string& url, Duration timeout,
                                   std::span<const CancellationToken> stops) const {
        chat::HttpExchangeRequest request{url, std::nullopt, std::min(options.connectTimeout, timeout),
                                          timeout, options.maxBodyBytes};
        return chat::exchange(request, stops);
    }

    // GET /v1/models; nullopt when it is not a list. Remembers the first model.
    std::optional<std::vector<chat::ListedModel>> list(long& status,
                                                       std::span<const CancellationToken> stops) {
        const chat::HttpExchangeResponse response = get(endpoints.models(), options.probeTimeout, stops);
        status = response.status;
        if (status != 200) return std::nullopt;
        auto models = chat::parseModelList(response.body);
        if (models) {
            std::lock_guard lock(mutex);
            firstListedModel =
                models->empty() ? std::nullopt : std::optional<std::string>(models->front().id);
        }
        return models;
    }

    // `answered`: something at the address spoke HTTP; `listed`: the models it listed.
    EngineAvailability probe(bool* answered = nullptr, std::vector<chat::ListedModel>* listed = nullptr) {
        const std::array<CancellationToken, 1> stop{shutdown.token()};
        if (!configured())
            return EngineAvailability::notConfigured("言語モデルのサーバーの URL が設定されていません");
        if (!check.ok()) return EngineAvailability::unavailable(check.message());
        const std::string server = label(trimmedUrl);
        try {
            long status = 0;
            const auto models = list(status, stop);
            if (answered) *answered = true;
            if (status == 200) {
                if (!models)
                    return EngineAvailability::unavailable(server +
                                                           " は OpenAI 互換のサーバーとして応答しません");
                if (listed) *listed = *models;
                if (options.model.empty()) {
                    if (models->empty())
                        return EngineAvailability::unavailable("サーバーにモデルがありません");
                    return EngineAvailability::available();
                }
                if (!chat::serves(*models, options.model)) {
                    return EngineAvailability::unavailable("サーバーにモデル「" + options.model +
                                                           "」がありません");
                }
                return EngineAvailability::available();
            }
            if (status == 503) return EngineAvailability::loading("サーバーがモデルを読み込み中です");
            if (status == 401 || status == 403)
                return EngineAvailability::unavailable("サーバーが API キーを求めています");
            if (status == 404) {
                // No model list here: llama-server's health check says whether it is ready.
                const chat::HttpExchangeResponse health = get(endpoints.health(), options.probeTimeout, stop);
                if (health.status == 200) return EngineAvailability::available();
                if (health.status == 503)
                    return EngineAvailability::loading("サーバーがモデルを読み込み中です");
                return EngineAvailability::unavailable(server +
                                                       " は OpenAI 互換のサーバーとして応答しません");
            }
            return EngineAvailability::unavailable("サーバーが HTTP " + std::to_string(status) +
                                                   " を返しました");
        } catch (const chat::TransportError& error) {
            switch (error.kind()) {
                case TransportKind::cannotConnect:
                    return EngineAvailability::unavailable(server + " のサーバーに接続できません");
                case TransportKind::noAnswer:
                case TransportKind::answerNeverEnded:
                    return EngineAvailability::unavailable(server + " のサーバーが応答しません");
                default:
                    if (answered) *answered = true;
                    return EngineAvailability::unavailable(server + " のサーバーの応答を読み取れません");
            }
        }
    }

    // The model name sent: the configured one, else the server's first (asked once if unknown).
    std::string modelFor(std::span<const CancellationToken> stops) {
        if (!options.model.empty()) return options.model;
        {
            std::lock_guard lock(mutex);
            if (firstListedModel) return *firstListedModel;
        }
        try {
            long status = 0;
            (void)list(status, stops);
        } catch (const chat::TransportError&) {
            // The request itself says what is wrong.
        }
        std::lock_guard lock(mutex);
        return firstListedModel.value_or(std::string());
    }

    // One chat completion, blocking; every failure a LanguageModelGenerationError. `stops`
    // include the shutdown.
    std::string complete(std::optional<std::string> instructions, std::string prompt,
                         GenerationOptions generation, Duration timeout,
                         std::span<const CancellationToken> stops) {
        if (!configured()) {
            throw LanguageModelGenerationError(Kind::other,
                                               "言語モデルのサーバーの URL が設定されていません");
        }
        if (!check.ok()) throw LanguageModelGenerationError(Kind::other, check.message());
        const std::string model = modelFor(stops);
        chat::ChatRequest chatRequest{model, std::move(instructions), std::move(prompt), generation};
        chat::HttpExchangeRequest request{endpoints.chatCompletions(), chat::encodeChatRequest(chatRequest),
                                          options.connectTimeout, timeout, options.maxBodyBytes};
        chat::HttpExchangeResponse response;
        try {
            response = chat::exchange(request, stops);
        } catch (const chat::TransportError& error) {
            throw LanguageModelGenerationError(Kind::other, describe(error));
        }
        if (response.status != 200) throw chat::errorForStatus(response.status, response.body, model);
        return chat::parseChatAnswer(response.body, options.maxAnswerBytes,
                                     generation.maximumResponseTokens.has_value());
    }

    std::string describe(const chat::TransportError& error) const {
        switch (error.kind()) {
            case TransportKind::cannotConnect:
                return "言語モデルのサーバー（" + label(trimmedUrl) + "）に接続できませんでした";
            case TransportKind::noAnswer: return "言語モデルのサーバーが時間内に応答しませんでした";
            case TransportKind::answerNeverEnded:
                return "言語モデルのサーバーの応答が時間内に終わりませんでした";
            case TransportKind::cutShort: return "言語モデルのサーバーの応答が途中で切れました";
            case TransportKind::tooLarge: return "言語モデルのサーバーの応答が大きすぎます";
            case TransportKind::other: break;
        }
        return "言語モデルのサーバーと通信できませんでした（" + std::string(error.what()) + "）";
    }
};

namespace {

// A session's own stop: cancel() ends what runs now, and later requests get a fresh one.
class SessionStop {
public:
    CancellationToken current() {
        std::lock_guard lock(mutex_);
        return source_.token();
    }
    void cancel() {
        CancellationSource cancelled;
        {
            std::lock_guard lock(mutex_);
            cancelled = std::exchange(source_, CancellationSource());
        }
        cancelled.cancel();
    }

private:
    std::mutex mutex_;
    CancellationSource source_;
};

class ChatSession final : public LanguageModelSession {
public:
    ChatSession(std::shared_ptr<OpenAiChatModel::Core> core, WorkerPool& workers,
                std::optional<std::string> instructions)
        : core_(std::move(core)),
          workers_(workers),
          instructions_(std::move(instructions)),
          stop_(std::make_shared<SessionStop>()) {}
    ~ChatSession() override { stop_->cancel(); }

    Task<std::string> respond(std::string prompt, GenerationOptions options) override {
        auto job = [core = core_, session = stop_->current(), instructions = instructions_,
                    prompt = std::move(prompt), options](const CancellationToken& caller) mutable {
            const std::array<CancellationToken, 3> stops{caller, session, core->shutdown.token()};
            return core->complete(std::move(instructions), std::move(prompt), options,
                                  core->options.requestTimeout, stops);
        };
        std::string answer = co_await runOnWorker(workers_, std::move(job));
        co_return answer;
    }

    void prewarm() override {
        workers_.submit([core = core_, session = stop_->current(), instructions = instructions_] {
            const std::array<CancellationToken, 3> stops{CancellationToken(), session,
                                                         core->shutdown.token()};
            try {
                // One token is enough for the server to load the model and answer.
                core->complete(instructions, "Hello", GenerationOptions{0.0, 1}, core->options.prewarmTimeout,
                               stops);
            } catch (...) {
                // Only a head start: the request itself reports what is wrong.
            }
        });
    }

    void cancel() override { stop_->cancel(); }

private:
    std::shared_ptr<OpenAiChatModel::Core> core_;
    WorkerPool& workers_;
    std::optional<std::string> instructions_;
    std::shared_ptr<SessionStop> stop_;
};

}  // namespace

OpenAiChatOptions OpenAiChatOptions::fromSettings(const EngineSettings& settings) {
    OpenAiChatOptions options;
    options.url = text::trim(settings.languageModelUrl);
    options.model = text::trim(settings.languageModel);
    options.allowRemoteEngines = settings.allowRemoteEngines;
    return options;
}

OpenAiChatModel::OpenAiChatModel(OpenAiChatOptions options) {
    startCurlOnce();
    core_ = std::make_shared<Core>(std::move(options));
}

OpenAiChatModel::~OpenAiChatModel() { core_->shutdown.cancel(); }

const OpenAiChatOptions& OpenAiChatModel::options() const noexcept { return core_->options; }

EngineAvailability OpenAiChatModel::availability() { return core_->probe(); }

std::unique_ptr<LanguageModelSession> OpenAiChatModel::makeSession(std::optional<std::string> instructions) {
    return std::make_unique<ChatSession>(core_, workers_, std::move(instructions));
}

OpenAiChatModel::ServerProbe OpenAiChatModel::probeServer() {
    ServerProbe result;
    result.availability = core_->probe(&result.answered, &result.models);
    return result;
}

}  // namespace nupo
