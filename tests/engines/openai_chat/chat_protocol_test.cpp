#include "engines/openai_chat/chat_protocol.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engines/openai_chat/chat_test_servers.h"

namespace nupo::chat {
namespace {

using Kind = LanguageModelGenerationError::Kind;
using nlohmann::json;
using ::testing::HasSubstr;
namespace bodies = nupo::testing::chat_bodies;

constexpr std::size_t kMiB = std::size_t{1} << 20;

struct Failure {
    Kind kind;
    std::string what;
};

template <class F>
Failure failureOf(F&& f) {
    try {
        f();
    } catch (const LanguageModelGenerationError& error) {
        return {error.kind(), error.what()};
    }
    ADD_FAILURE() << "expected a generation error";
    return {Kind::other, ""};
}

TEST(ChatProtocolTest, EndpointsWithOrWithoutTheApiVersion) {
    EXPECT_EQ(endpointsFor("http://127.0.0.1:8080"),
              (Endpoints{"http://127.0.0.1:8080/v1", "http://127.0.0.1:8080"}));
    EXPECT_EQ(endpointsFor("http://127.0.0.1:8080/"),
              (Endpoints{"http://127.0.0.1:8080/v1", "http://127.0.0.1:8080"}));
    EXPECT_EQ(endpointsFor("http://localhost:11434/v1/"),
              (Endpoints{"http://localhost:11434/v1", "http://localhost:11434"}));
    EXPECT_EQ(endpointsFor("http://localhost:1234/proxy/V1"),
              (Endpoints{"http://localhost:1234/proxy/V1", "http://localhost:1234/proxy"}));
    const Endpoints e = endpointsFor("http://127.0.0.1:8080");
    EXPECT_EQ(e.models(), "http://127.0.0.1:8080/v1/models");
    EXPECT_EQ(e.chatCompletions(), "http://127.0.0.1:8080/v1/chat/completions");
    EXPECT_EQ(e.health(), "http://127.0.0.1:8080/health");
}

TEST(ChatProtocolTest, RequestCarriesInstructionsAsSystemAndPromptAsUserWithoutStreaming) {
    const json full = json::parse(
        encodeChatRequest({"qwen2.5:7b", "Translate.", "<transcript>\n雨\n</transcript>", {0.2, 64}}));
    EXPECT_EQ(full, json::parse(R"({"model":"qwen2.5:7b","messages":[
        {"role":"system","content":"Translate."},{"role":"user","content":"<transcript>\n雨\n</transcript>"}],
        "temperature":0.2,"max_tokens":64,"stream":false})"));

    const json bare = json::parse(encodeChatRequest({"", std::nullopt, "hi", {}}));
    EXPECT_EQ(bare, json::parse(
                        R"({"messages":[{"role":"user","content":"hi"}],"temperature":0.0,"stream":false})"));

    // Bytes that are not UTF-8 cannot go into JSON as they are.
    const json replaced = json::parse(encodeChatRequest({"m", "x\xFF", "y\xC0", {}}));
    EXPECT_EQ(replaced["messages"][0]["content"], "x\uFFFD");
}

TEST(ChatProtocolTest, AnswersAreReadStrictly) {
    EXPECT_EQ(parseChatAnswer(bodies::completion("It rains tomorrow."), kMiB, false), "It rains tomorrow.");
    EXPECT_EQ(parseChatAnswer(bodies::completion(""), kMiB, false), "");
    EXPECT_EQ(parseChatAnswer(
                  R"({"choices":[{"message":{"role":"assistant","content":null},"finish_reason":"stop"}]})",
                  kMiB, false),
              "");
    EXPECT_EQ(
        parseChatAnswer(
            R"({"choices":[{"message":{"content":[{"type":"text","text":"It "},{"type":"text","text":"rains."}]}}]})",
            kMiB, false),
        "It rains.");
    EXPECT_EQ(parseChatAnswer(bodies::completion("<think>\nThe user wants English.\n</think>\n\nIt rains."),
                              kMiB, false),
              "\n\nIt rains.");
    // A one-token prewarm ends at its limit, as asked.
    EXPECT_EQ(parseChatAnswer(bodies::completion("It", "length"), kMiB, true), "It");
    const std::string atLimit(kMiB, 'a');
    EXPECT_EQ(parseChatAnswer(bodies::completion(atLimit), kMiB, false).size(), kMiB);
}

TEST(ChatProtocolTest, UnusableAnswersAreGenerationErrors) {
    struct Row {
        const char* name;
        std::string body;
        Kind kind;
        std::string text;
    };
    const std::string unreadable = "言語モデルのサーバーの応答を読み取れませんでした";
    const std::vector<Row> rows = {
        {"garbage", "<html>oops</html>", Kind::other, unreadable},
        {"truncated JSON", R"({"choices":[{"message":{"content":"It ra)", Kind::other, unreadable},
        {"no choices", R"({"choices":[]})", Kind::other, unreadable},
        {"choices not a list", R"({"choices":{"0":{}}})", Kind::other, unreadable},
        {"message not an object", R"({"choices":[{"message":"It rains"}]})", Kind::other, unreadable},
        {"content a number", R"({"choices":[{"message":{"content":42}}]})", Kind::other, unreadable},
        {"lone surrogate escape", R"({"choices":[{"message":{"content":"\ud800"}}]})", Kind::other,
         unreadable},
        {"not UTF-8", "{\"choices\":[{\"message\":{\"content\":\"It rains\xC0\"}}]}", Kind::other,
         "言語モデルの応答が UTF-8 の文字ではありません"},
        {"over the limit", bodies::completion(std::string(kMiB + 1, 'a')), Kind::other,
         "言語モデルの応答が長すぎます（上限 1 MiB）"},
        {"refusal", R"({"choices":[{"message":{"content":null,"refusal":"I can't help with that."}}]})",
         Kind::refused, "言語モデルが回答を断りました（I can't help with that.）"},
        {"content filter", bodies::completion("", "content_filter"), Kind::contentFiltered,
         "言語モデルのサーバーの内容フィルターで止められました"},
        {"cut at the end of the context", bodies::completion("It rains tomor", "length"),
         Kind::contextWindowExceeded, "言語モデルの応答が上限の長さで途切れました"},
        {"error member in a 200", bodies::error(500, "slot crashed", "server_error"), Kind::other,
         "言語モデルのサーバーがエラーを返しました（slot crashed）"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Failure failure = failureOf([&] { parseChatAnswer(row.body, kMiB, false); });
        EXPECT_EQ(failure.kind, row.kind);
        EXPECT_EQ(failure.what, row.text);
    }
}

TEST(ChatProtocolTest, UnsuccessfulStatusesSayWhatTheyMean) {
    struct Row {
        const char* name;
        long status;
        std::string body;
        std::string model;
        Kind kind;
        std::string text;
    };
    const std::vector<Row> rows = {
        {"llama-server context overflow", 400,
         bodies::error(400, "the request exceeds the available context size, try increasing it",
                       "exceed_context_size_error"),
         "m", Kind::contextWindowExceeded, "文字数が言語モデルの上限を超えました"},
        {"the same as a 500", 500,
         bodies::error(500, "the request exceeds the available context size", "exceed_context_size_error"),
         "m", Kind::contextWindowExceeded, "文字数が言語モデルの上限を超えました"},
        {"older llama-server wording", 400,
         bodies::error(400, "input is too large to process. increase the physical batch size",
                       "invalid_request_error") +
             "",
         "m", Kind::other,
         "言語モデルのサーバーがエラーを返しました（HTTP 400: input is too large to process. increase the "
         "physical "
         "batch size）"},
        {"OpenAI code", 400,
         R"({"error":{"message":"This model's maximum context length is 4096 tokens","code":"context_length_exceeded"}})",
         "m", Kind::contextWindowExceeded, "文字数が言語モデルの上限を超えました"},
        {"Ollama unknown model", 404,
         R"({"error":{"message":"model \"qwen9\" not found, try pulling it first","type":"api_error","param":null,"code":null}})",
         "qwen9", Kind::other,
         "言語モデルのサーバーにモデル「qwen9」がありません（model \"qwen9\" not found, try pulling it "
         "first）"},
        {"no chat API here", 404, "Not Found", "", Kind::other,
         "このサーバーには OpenAI 互換のチャット API がありません"},
        {"too many requests", 429, bodies::error(429, "rate limited", "rate_limit_error"), "m",
         Kind::serverBusy, "言語モデルのサーバーが混雑しています（HTTP 429: rate limited）"},
        {"loading", 503, bodies::error(503, "Loading model", "unavailable_error"), "m", Kind::serverBusy,
         "言語モデルのサーバーが準備中か混雑しています（HTTP 503: Loading model）"},
        {"key wanted", 401, bodies::error(401, "Invalid API Key", "authentication_error"), "m", Kind::other,
         "言語モデルのサーバーが API キーを求めています（このアプリは鍵を保存しません）"},
        {"content policy", 400, R"({"error":{"message":"flagged","code":"content_filter"}})", "m",
         Kind::contentFiltered, "言語モデルのサーバーの内容フィルターで止められました"},
        {"plain-text 500", 500, "Internal Server Error\n", "m", Kind::other,
         "言語モデルのサーバーがエラーを返しました（HTTP 500: Internal Server Error）"},
        {"empty 502", 502, "", "m", Kind::other, "言語モデルのサーバーがエラーを返しました（HTTP 502）"},
        {"binary body", 500, std::string("\x00\xFF\xFE", 3), "m", Kind::other,
         "言語モデルのサーバーがエラーを返しました（HTTP 500）"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const LanguageModelGenerationError error = errorForStatus(row.status, row.body, row.model);
        EXPECT_EQ(error.kind(), row.kind);
        EXPECT_EQ(std::string(error.what()), row.text);
    }
}

TEST(ChatProtocolTest, ServerMessagesAreShortAndPrintable) {
    const std::string longMessage = "line one\nline two\t" + std::string(400, 'x');
    const std::string text = errorForStatus(500, bodies::error(500, longMessage, "server_error"), "m").what();
    EXPECT_THAT(text, HasSubstr("line one line two"));
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_LT(text.size(), 300u);
    EXPECT_THAT(text, HasSubstr("…"));
}

TEST(ChatProtocolTest, ModelListsOfEachServer) {
    const auto llama = parseModelList(
        R"({"object":"list","data":[{"id":"/models/qwen2.5-7b-instruct-q4_k_m.gguf","object":"model","created":1,
            "owned_by":"llamacpp","meta":{"n_ctx_train":32768}}],"models":[{"name":"x","model":"x"}]})");
    ASSERT_TRUE(llama);
    EXPECT_EQ(*llama, (std::vector<ListedModel>{{"/models/qwen2.5-7b-instruct-q4_k_m.gguf", "llamacpp"}}));
    const auto ollama =
        parseModelList(bodies::modelList({{"qwen2.5:7b", "library"}, {"llama3.2:latest", "library"}}));
    ASSERT_TRUE(ollama);
    EXPECT_EQ(ollama->size(), 2u);
    EXPECT_EQ(parseModelList(R"({"models":[{"name":"gemma3:4b","model":"gemma3:4b"}]})"),
              (std::vector<ListedModel>{{"gemma3:4b", ""}}));
    EXPECT_EQ(parseModelList(R"({"data":[]})"), std::vector<ListedModel>{});
    for (const char* bad :
         {"", "[]", R"({"data":{}})", R"({"data":[{"name":"x"}]})", R"({"data":[{"id":7}]})",
          R"({"object":"list"})", "{\"data\":[{\"id\":\"\xFF\"}]}"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(parseModelList(bad), std::nullopt);
    }
}

TEST(ChatProtocolTest, WhichNamesReachAListedModel) {
    const std::vector<ListedModel> ollama{{"qwen2.5:7b", "library"}, {"llama3.2:latest", "library"}};
    EXPECT_TRUE(serves(ollama, "qwen2.5:7b"));
    EXPECT_TRUE(serves(ollama, "llama3.2"));
    EXPECT_TRUE(serves(ollama, "llama3.2:latest"));
    EXPECT_FALSE(serves(ollama, "qwen2.5"));  // only :latest is implied
    EXPECT_FALSE(serves(ollama, "Qwen2.5:7b"));
    EXPECT_FALSE(serves(ollama, "gemma3"));
    EXPECT_TRUE(serves({{"gemma3", "lmstudio"}}, "gemma3:latest"));
    // llama-server answers with its one model whatever it is called.
    EXPECT_TRUE(serves({{"/models/a.gguf", "llamacpp"}}, "anything"));
    EXPECT_FALSE(serves({}, "anything"));
}

}  // namespace
}  // namespace nupo::chat
