// The chat client against a real server on this PC (llama-server, Ollama, LM Studio), named
// by NUPO_TEST_CHAT_URL (for instance http://127.0.0.1:8080 or http://127.0.0.1:11434/v1),
// with the model in NUPO_TEST_CHAT_MODEL (optional: the server's first otherwise). Skipped
// without them. The answers' words are not checked, only the protocol.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/async/manual_executor.h"
#include "core/async/spawn.h"
#include "core/text/text.h"
#include "engines/openai_chat/openai_chat_model.h"

namespace nupo {
namespace {

using std::chrono::milliseconds;

class RealChatServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* url = std::getenv("NUPO_TEST_CHAT_URL");
        if (url == nullptr || url[0] == '\0') GTEST_SKIP() << "NUPO_TEST_CHAT_URL names no chat server";
        options.url = url;
        if (const char* model = std::getenv("NUPO_TEST_CHAT_MODEL")) options.model = model;
        options.allowRemoteEngines = false;
    }

    OpenAiChatOptions options;
    ManualExecutor executor;
};

TEST_F(RealChatServerTest, IsAvailableAndListsItsModels) {
    OpenAiChatModel model(options);
    // A server still loading is fine too; it must say so rather than fail.
    EngineAvailability availability = model.availability();
    for (int i = 0; i < 120 && availability.state == EngineAvailability::State::loading; ++i) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        availability = model.availability();
    }
    EXPECT_EQ(availability, EngineAvailability::available()) << availability.reason;
    const OpenAiChatModel::ServerProbe probe = model.probeServer();
    EXPECT_TRUE(probe.answered);
    EXPECT_FALSE(probe.models.empty());
}

TEST_F(RealChatServerTest, AnswersAShortRequestInUtf8) {
    OpenAiChatModel model(options);
    auto session = model.makeSession("Reply with one short English sentence.");
    const std::string answer =
        executor.runUntilComplete(session->respond("Say hello.", GenerationOptions{0.0, 32}));
    EXPECT_TRUE(text::isValidUtf8(answer));
}

TEST_F(RealChatServerTest, ACancelledRequestEndsAtOnce) {
    OpenAiChatModel model(options);
    auto session = model.makeSession("Write a very long story.");
    auto handle = spawn(executor, session->respond("Begin.", {}));
    executor.runUntilIdle();
    std::this_thread::sleep_for(milliseconds(300));  // the request is on its way
    handle.cancel();
    executor.runUntil([&] { return handle.done(); });
    EXPECT_THROW(handle.result(), CancellationError);
}

TEST_F(RealChatServerTest, PrewarmDoesNotDisturbALaterRequest) {
    OpenAiChatModel model(options);
    auto warm = model.makeSession(std::nullopt);
    warm->prewarm();
    auto session = model.makeSession("Reply with one word.");
    const std::string answer =
        executor.runUntilComplete(session->respond("Hello.", GenerationOptions{0.0, 8}));
    EXPECT_TRUE(text::isValidUtf8(answer));
}

}  // namespace
}  // namespace nupo
