#include "engines/openai_chat/openai_chat_model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/language_model/local_model_polisher.h"
#include "core/async/manual_executor.h"
#include "core/async/spawn.h"
#include "core/pipeline/local_dictation_error.h"
#include "core/prompting/local_prompt_builder.h"
#include "engines/openai_chat/chat_test_servers.h"

namespace nupo {
namespace {

using std::chrono::milliseconds;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Kind = LanguageModelGenerationError::Kind;
using nupo::testing::ChatReply;
using nupo::testing::ChatTestServer;
using nupo::testing::ClosedPort;
using nupo::testing::RawBehaviour;
using nupo::testing::RawTestServer;
namespace bodies = nupo::testing::chat_bodies;

OpenAiChatOptions optionsFor(std::string url, std::string model = "test-model") {
    OpenAiChatOptions options;
    options.url = std::move(url);
    options.model = std::move(model);
    return options;
}

class OpenAiChatModelTest : public ::testing::Test {
protected:
    std::string respond(OpenAiChatModel& model, std::optional<std::string> instructions, std::string prompt,
                        GenerationOptions options = {}) {
        auto session = model.makeSession(std::move(instructions));
        return executor.runUntilComplete(session->respond(std::move(prompt), options));
    }

    struct Failure {
        Kind kind = Kind::other;
        std::string what;
    };
    Failure failureOf(OpenAiChatModel& model, std::string prompt = "p") {
        try {
            respond(model, "i", std::move(prompt));
        } catch (const LanguageModelGenerationError& error) {
            return {error.kind(), error.what()};
        }
        ADD_FAILURE() << "expected a generation error";
        return {};
    }

    ManualExecutor executor;
};

// ---- Requests ---------------------------------------------------------------------------------

TEST_F(OpenAiChatModelTest, AChatCompletionWithInstructionsAsSystemAndThePromptAsUser) {
    ChatTestServer server;
    server.setChatReply({200, bodies::completion("It rains tomorrow.")});
    OpenAiChatModel model(optionsFor(server.url()));
    EXPECT_EQ(respond(model, "Translate into English.", "<transcript>\n明日は雨です。\n</transcript>"),
              "It rains tomorrow.");
    EXPECT_EQ(respond(model, std::nullopt, "again", GenerationOptions{0.2, std::nullopt}),
              "It rains tomorrow.");

    const auto requests = server.chatRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], nlohmann::json::parse(R"({"model":"test-model","messages":[
        {"role":"system","content":"Translate into English."},
        {"role":"user","content":"<transcript>\n明日は雨です。\n</transcript>"}],"temperature":0.0,"stream":false})"));
    EXPECT_EQ(requests[1]["messages"].size(), 1u);
    EXPECT_EQ(requests[1]["temperature"], 0.2);
    // Asking for the answer needs no model list first.
    EXPECT_THAT(server.requestLines(), ElementsAre("POST /v1/chat/completions", "POST /v1/chat/completions"));
}

TEST_F(OpenAiChatModelTest, AnUnnamedModelIsTheServersFirst) {
    ChatTestServer server;
    server.setModels({200, bodies::modelList({{"qwen2.5:7b", "library"}, {"gemma3:4b", "library"}})});
    OpenAiChatModel model(optionsFor(server.url() + "/v1/", ""));
    EXPECT_EQ(respond(model, "i", "p"), "OK");
    EXPECT_EQ(respond(model, "i", "p"), "OK");
    const auto requests = server.chatRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0]["model"], "qwen2.5:7b");
    EXPECT_EQ(requests[1]["model"], "qwen2.5:7b");
    // Listed once, then remembered.
    EXPECT_THAT(server.requestLines(),
                ElementsAre("GET /v1/models", "POST /v1/chat/completions", "POST /v1/chat/completions"));
}

TEST_F(OpenAiChatModelTest, ServerAnswersThatAreNotAnAnswerFailClearly) {
    ChatTestServer server;
    OpenAiChatOptions options = optionsFor(server.url());
    options.maxBodyBytes = 64 * 1024;
    OpenAiChatModel model(options);
    struct Row {
        const char* name;
        ChatReply reply;
        Kind kind;
        std::string text;
    };
    const std::vector<Row> rows = {
        {"context overflow",
         {400, bodies::error(400, "the request exceeds the available context size, try increasing it",
                             "exceed_context_size_error")},
         Kind::contextWindowExceeded,
         "文字数が言語モデルの上限を超えました"},
        {"unknown model",
         {404,
          R"({"error":{"message":"model \"test-model\" not found, try pulling it first","type":"api_error"}})"},
         Kind::other,
         "言語モデルのサーバーにモデル「test-model」がありません（model \"test-model\" not found, try "
         "pulling it first）"},
        {"server error",
         {500, bodies::error(500, "failed to decode", "server_error")},
         Kind::other,
         "言語モデルのサーバーがエラーを返しました（HTTP 500: failed to decode）"},
        {"busy",
         {429, bodies::error(429, "too many requests", "rate_limit_error")},
         Kind::serverBusy,
         "言語モデルのサーバーが混雑しています（HTTP 429: too many requests）"},
        {"garbage",
         {200, "<html><body>It works!</body></html>", "text/html"},
         Kind::other,
         "言語モデルのサーバーの応答を読み取れませんでした"},
        {"truncated JSON",
         {200, R"({"choices":[{"message":{"content":"It rains)"},
         Kind::other,
         "言語モデルのサーバーの応答を読み取れませんでした"},
        {"not UTF-8",
         {200, "{\"choices\":[{\"message\":{\"content\":\"\xE6\x98\x8E\xFF\"}}]}"},
         Kind::other,
         "言語モデルの応答が UTF-8 の文字ではありません"},
        {"body over the limit",
         {200, bodies::completion(std::string(64 * 1024, 'a'))},
         Kind::other,
         "言語モデルのサーバーの応答が大きすぎます"},
        {"refusal",
         {200, R"({"choices":[{"message":{"content":null,"refusal":"No."},"finish_reason":"stop"}]})"},
         Kind::refused,
         "言語モデルが回答を断りました（No.）"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        server.queueChatReply(row.reply);
        const Failure failure = failureOf(model);
        EXPECT_EQ(failure.kind, row.kind);
        EXPECT_EQ(failure.what, row.text);
    }
}

TEST_F(OpenAiChatModelTest, AnAnswerOverOneMebibyteIsAGenerationError) {
    ChatTestServer server;
    server.setChatReply({200, bodies::completion(std::string((std::size_t{1} << 20) + 1, 'a'))});
    OpenAiChatModel model(optionsFor(server.url()));
    const Failure failure = failureOf(model);
    EXPECT_EQ(failure.what, "言語モデルの応答が長すぎます（上限 1 MiB）");

    server.setChatReply({200, bodies::completion(std::string(std::size_t{1} << 20, 'a'))});
    EXPECT_EQ(respond(model, "i", "p").size(), std::size_t{1} << 20);
}

TEST_F(OpenAiChatModelTest, ServersThatHangCloseOrAreNotThere) {
    struct Row {
        const char* name;
        std::unique_ptr<RawTestServer> server;
        std::string text;
    };
    std::vector<Row> rows;
    rows.push_back({"never answers", std::make_unique<RawTestServer>(RawBehaviour::neverAnswer),
                    "言語モデルのサーバーが時間内に応答しませんでした"});
    rows.push_back({"body never ends", std::make_unique<RawTestServer>(RawBehaviour::endlessBody),
                    "言語モデルのサーバーの応答が時間内に終わりませんでした"});
    rows.push_back({"cut short", std::make_unique<RawTestServer>(RawBehaviour::cutShort),
                    "言語モデルのサーバーの応答が途中で切れました"});
    for (Row& row : rows) {
        SCOPED_TRACE(row.name);
        OpenAiChatOptions options = optionsFor(row.server->url());
        options.requestTimeout = milliseconds(300);
        OpenAiChatModel model(options);
        const Failure failure = failureOf(model);
        EXPECT_EQ(failure.kind, Kind::other);
        EXPECT_EQ(failure.what, row.text);
    }
    const ClosedPort closed;
    const std::string refused = closed.url();
    OpenAiChatModel model(optionsFor(refused));
    EXPECT_EQ(failureOf(model).what, "言語モデルのサーバー（" + refused + "）に接続できませんでした");
}

// ---- Availability -----------------------------------------------------------------------------

TEST_F(OpenAiChatModelTest, AvailabilityFromTheModelList) {
    using State = EngineAvailability::State;
    struct Row {
        const char* name;
        ChatReply models;
        ChatReply health;
        std::string model;
        EngineAvailability expected;
    };
    const ChatReply noHealth{404, "Not Found", "text/plain"};
    const std::vector<Row> rows = {
        {"listed",
         {200, bodies::modelList({{"test-model", "organization"}})},
         noHealth,
         "test-model",
         EngineAvailability::available()},
        {"Ollama's implicit tag",
         {200, bodies::modelList({{"llama3.2:latest", "library"}})},
         noHealth,
         "llama3.2",
         EngineAvailability::available()},
        {"llama-server serves its one model",
         {200, bodies::modelList({{"/m/q.gguf", "llamacpp"}})},
         noHealth,
         "whatever",
         EngineAvailability::available()},
        {"unnamed: the first",
         {200, bodies::modelList({{"a", "library"}})},
         noHealth,
         "",
         EngineAvailability::available()},
        {"missing",
         {200, bodies::modelList({{"gemma3:4b", "library"}})},
         noHealth,
         "qwen2.5:7b",
         EngineAvailability::unavailable("サーバーにモデル「qwen2.5:7b」がありません")},
        {"nothing pulled",
         {200, bodies::modelList({})},
         noHealth,
         "",
         EngineAvailability::unavailable("サーバーにモデルがありません")},
        {"still loading",
         {503, bodies::error(503, "Loading model", "unavailable_error")},
         noHealth,
         "test-model",
         EngineAvailability::loading("サーバーがモデルを読み込み中です")},
        {"no list, healthy",
         {404, "Not Found", "text/plain"},
         {200, R"({"status":"ok"})"},
         "test-model",
         EngineAvailability::available()},
        {"no list, loading",
         {404, "Not Found", "text/plain"},
         {503, bodies::error(503, "Loading model", "unavailable_error")},
         "test-model",
         EngineAvailability::loading("サーバーがモデルを読み込み中です")},
        {"wants a key",
         {401, bodies::error(401, "Invalid API Key", "authentication_error")},
         noHealth,
         "test-model",
         EngineAvailability::unavailable("サーバーが API キーを求めています")},
        {"server error",
         {500, "boom", "text/plain"},
         noHealth,
         "test-model",
         EngineAvailability::unavailable("サーバーが HTTP 500 を返しました")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ChatTestServer server;
        server.setModels(row.models);
        server.setHealth(row.health);
        OpenAiChatModel model(optionsFor(server.url(), row.model));
        EXPECT_EQ(model.availability(), row.expected);
        EXPECT_TRUE(server.chatRequests().empty());  // nothing is generated to find out
    }

    ChatTestServer garbage;
    garbage.setModels({200, "<html>It works!</html>", "text/html"});
    EXPECT_EQ(OpenAiChatModel(optionsFor(garbage.url())).availability(),
              EngineAvailability::unavailable(garbage.url() + " は OpenAI 互換のサーバーとして応答しません"));
    EXPECT_EQ(OpenAiChatModel(optionsFor(garbage.url())).availability().state, State::unavailable);
}

TEST_F(OpenAiChatModelTest, AvailabilityWithoutAServer) {
    const ClosedPort closed;
    const std::string refused = closed.url();
    EXPECT_EQ(OpenAiChatModel(optionsFor(refused)).availability(),
              EngineAvailability::unavailable(refused + " のサーバーに接続できません"));

    RawTestServer silent(RawBehaviour::neverAnswer);
    OpenAiChatOptions options = optionsFor(silent.url());
    options.probeTimeout = milliseconds(200);
    EXPECT_EQ(OpenAiChatModel(options).availability(),
              EngineAvailability::unavailable(silent.url() + " のサーバーが応答しません"));

    EXPECT_EQ(OpenAiChatModel(optionsFor("")).availability(),
              EngineAvailability::notConfigured("言語モデルのサーバーの URL が設定されていません"));
    EXPECT_EQ(OpenAiChatModel(optionsFor("  ")).availability().state,
              EngineAvailability::State::notConfigured);
}

TEST_F(OpenAiChatModelTest, AnotherMachineIsRefusedBeforeAnythingIsSent) {
    ChatTestServer server;
    // The same server through an address that is not this PC's name for itself.
    OpenAiChatModel model(
        optionsFor("http://127.0.0.1.nip.io:" + server.url().substr(server.url().rfind(':') + 1)));
    EXPECT_EQ(model.availability(),
              EngineAvailability::unavailable(
                  "「127.0.0.1.nip.io」はこの PC ではなく、別の PC のエンジンは許可されていません"));
    EXPECT_EQ(failureOf(model).what,
              "「127.0.0.1.nip.io」はこの PC ではなく、別の PC のエンジンは許可されていません");
    OpenAiChatModel withCredentials(optionsFor("http://user:secret@" + server.url().substr(7)));
    EXPECT_EQ(withCredentials.availability(),
              EngineAvailability::unavailable("URL に利用者名やパスワードは入れられません"));
    EXPECT_TRUE(server.requestLines().empty());
}

TEST_F(OpenAiChatModelTest, NoProxyAndNoRedirectTakesTheTextElsewhere) {
    ChatTestServer server;
    ChatTestServer elsewhere;
    const ClosedPort closed;
    const std::string proxy = closed.url();
    ::setenv("http_proxy", proxy.c_str(), 1);
    ::setenv("HTTP_PROXY", proxy.c_str(), 1);
    ::setenv("ALL_PROXY", proxy.c_str(), 1);
    OpenAiChatModel model(optionsFor(server.url()));
    const std::string answer = respond(model, "i", "p");
    ::unsetenv("http_proxy");
    ::unsetenv("HTTP_PROXY");
    ::unsetenv("ALL_PROXY");
    EXPECT_EQ(answer, "OK");

    server.queueChatReply({307, "", "text/plain"});
    // A redirect is an answer like any other status, and it is not followed.
    const std::string redirectText = failureOf(model).what;
    EXPECT_THAT(redirectText, HasSubstr("HTTP 307"));
    EXPECT_TRUE(elsewhere.requestLines().empty());
}

// ---- Prewarm and cancellation -------------------------------------------------------------

TEST_F(OpenAiChatModelTest, PrewarmAsksForOneTokenAndReturnsAtOnce) {
    // The server never answers, so a prewarm that waited for it would never return.
    RawTestServer server(RawBehaviour::neverAnswer);
    OpenAiChatModel model(optionsFor(server.url()));
    auto session = model.makeSession("Be brief.");
    session->prewarm();
    ASSERT_TRUE(server.waitForRequest(milliseconds(5000)));
    const auto request = nlohmann::json::parse(server.lastRequestBody());
    EXPECT_EQ(request["max_tokens"], 1);
    EXPECT_EQ(request["model"], "test-model");
    EXPECT_EQ(request["messages"][0], (nlohmann::json{{"role", "system"}, {"content", "Be brief."}}));
    EXPECT_EQ(request["stream"], false);
}

TEST_F(OpenAiChatModelTest, CancellingTheCallerClosesTheConnection) {
    RawTestServer server(RawBehaviour::neverAnswer);
    OpenAiChatModel model(optionsFor(server.url()));
    auto session = model.makeSession("i");
    auto handle = spawn(executor, session->respond("p", {}));
    executor.runUntilIdle();  // the request goes to a worker
    ASSERT_TRUE(server.waitForRequest(milliseconds(5000)));
    handle.cancel();
    executor.runUntil([&] { return handle.done(); });
    EXPECT_THROW(handle.result(), CancellationError);
    EXPECT_TRUE(server.waitForClientClose(milliseconds(2000)));
}

TEST_F(OpenAiChatModelTest, SessionCancelEndsTheRequestAndTheSessionAnswersAgain) {
    {
        RawTestServer silent(RawBehaviour::neverAnswer);
        OpenAiChatModel model(optionsFor(silent.url()));
        auto session = model.makeSession("i");
        auto handle = spawn(executor, session->respond("p", {}));
        executor.runUntilIdle();
        ASSERT_TRUE(silent.waitForRequest(milliseconds(5000)));
        session->cancel();
        executor.runUntil([&] { return handle.done(); });
        EXPECT_THROW(handle.result(), CancellationError);
        EXPECT_TRUE(silent.waitForClientClose(milliseconds(2000)));
    }
    ChatTestServer server;
    server.queueChatReply({200, bodies::completion("late"), "application/json", milliseconds(300)});
    OpenAiChatModel model(optionsFor(server.url()));
    auto session = model.makeSession("i");
    auto handle = spawn(executor, session->respond("p", {}));
    executor.runUntilIdle();
    ASSERT_TRUE(server.waitForChatRequests(1, milliseconds(5000)));
    session->cancel();
    executor.runUntil([&] { return handle.done(); });
    EXPECT_THROW(handle.result(), CancellationError);
    EXPECT_EQ(executor.runUntilComplete(session->respond("q", {})), "OK");
}

TEST_F(OpenAiChatModelTest, AWarmUpStopsWhenItsSessionOrTheModelGoes) {
    {
        RawTestServer server(RawBehaviour::neverAnswer);
        OpenAiChatModel model(optionsFor(server.url()));
        auto session = model.makeSession(std::nullopt);
        session->prewarm();
        ASSERT_TRUE(server.waitForRequest(milliseconds(5000)));
        session.reset();
        EXPECT_TRUE(server.waitForClientClose(milliseconds(2000)));
    }
    {
        RawTestServer server(RawBehaviour::neverAnswer);
        auto model = std::make_unique<OpenAiChatModel>(optionsFor(server.url()));
        auto session = model->makeSession(std::nullopt);
        session->prewarm();
        ASSERT_TRUE(server.waitForRequest(milliseconds(5000)));
        session.reset();
        model.reset();  // waits for its jobs, which end at once
        EXPECT_TRUE(server.waitForClientClose(milliseconds(2000)));
    }
}

// ---- Under the polisher -------------------------------------------------------------------

TEST_F(OpenAiChatModelTest, ThePolisherOverTheServer) {
    ChatTestServer server;
    server.setChatReply({200, bodies::completion("It will rain tomorrow.")});
    OpenAiChatModel model(optionsFor(server.url()));
    LocalModelPolisher polisher(model);
    EXPECT_EQ(polisher.availability(), LanguageModelAvailability(availability::Available{}));
    EXPECT_EQ(executor.runUntilComplete(polisher.translateToEnglish("明日は雨です。", {})),
              "It will rain tomorrow.");
    const auto request = server.chatRequests().back();
    EXPECT_EQ(request["messages"][1]["content"],
              LocalPromptBuilder::wrapTranscriptForPrompt("明日は雨です。"));
    EXPECT_EQ(request["messages"][0]["content"],
              LocalPromptBuilder::buildTranslateToEnglishInstructions({}, "明日は雨です。"));

    server.queueChatReply({400, bodies::error(400, "the request exceeds the available context size",
                                              "exceed_context_size_error")});
    try {
        executor.runUntilComplete(polisher.translateToEnglish("明日は雨です。", {}));
        FAIL() << "expected an error";
    } catch (const LocalDictationError& error) {
        EXPECT_EQ(error, LocalDictationError::englishTranslationFailed("文字数が上限を超えました"));
    }

    const ClosedPort closed;

    const std::string refused = closed.url();
    OpenAiChatModel down(optionsFor(refused));
    LocalModelPolisher downPolisher(down);
    EXPECT_EQ(statusDescription(downPolisher.availability()),
              "ローカル AI を利用できません（" + refused + " のサーバーに接続できません）。");
}

}  // namespace
}  // namespace nupo
