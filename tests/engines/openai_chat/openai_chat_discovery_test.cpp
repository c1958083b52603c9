#include "engines/openai_chat/openai_chat_discovery.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/async/manual_executor.h"
#include "core/async/spawn.h"
#include "engines/openai_chat/chat_test_servers.h"

namespace nupo {
namespace {

using nupo::testing::ChatTestServer;
using ::testing::ElementsAre;
namespace bodies = nupo::testing::chat_bodies;

TEST(OpenAiChatDiscoveryTest, TheUsualAddressesAreLlamaServerOllamaAndLmStudio) {
    EXPECT_THAT(
        OpenAiChatDiscovery().usualAddresses(),
        ElementsAre("http://127.0.0.1:8080", "http://127.0.0.1:11434/v1", "http://127.0.0.1:1234/v1"));
}

TEST(OpenAiChatDiscoveryTest, ReportsTheServersThatAnswerWithTheirModels) {
    ChatTestServer ollama;
    ollama.setModels({200, bodies::modelList({{"qwen2.5:7b", "library"}, {"gemma3:4b", "library"}})});
    ChatTestServer loading;
    loading.setModels({503, bodies::error(503, "Loading model", "unavailable_error")});
    ChatTestServer notChat;
    notChat.setModels({404, "Not Found", "text/plain"});
    const nupo::testing::ClosedPort closed;
    const std::string nothing = closed.url();

    OpenAiChatDiscovery discovery({nothing, ollama.url() + "/v1", loading.url(), notChat.url()});
    ManualExecutor executor;
    const std::vector<LanguageModelServer> found = executor.runUntilComplete(discovery.discover());
    EXPECT_EQ(
        found,
        (std::vector<LanguageModelServer>{
            {ollama.url() + "/v1", EngineAvailability::available(), {"qwen2.5:7b", "gemma3:4b"}},
            {loading.url(), EngineAvailability::loading("サーバーがモデルを読み込み中です"), {}},
            {notChat.url(),
             EngineAvailability::unavailable(notChat.url() + " は OpenAI 互換のサーバーとして応答しません"),
             {}},
        }));
    EXPECT_TRUE(ollama.chatRequests().empty());
}

TEST(OpenAiChatDiscoveryTest, ACancelledDiscoveryEndsAsACancellation) {
    ChatTestServer server;
    OpenAiChatDiscovery discovery({server.url(), server.url()});
    ManualExecutor executor;
    auto handle = spawn(executor, discovery.discover());
    handle.cancel();
    executor.runUntil([&] { return handle.done(); });
    EXPECT_THROW(handle.result(), CancellationError);
}

}  // namespace
}  // namespace nupo
