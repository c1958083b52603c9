#include "platform/fake/fake_key_synthesizer.h"

#include <chrono>
#include <vector>

#include <gtest/gtest.h>

#include "core/async/manual_executor.h"

namespace nupo::fake {
namespace {

using namespace std::chrono_literals;

TEST(FakeKeySynthesizerTest, RecordsPostedKeysWithFlagsAndTime) {
    ManualExecutor executor;
    FakeKeySynthesizer keys(executor);
    std::vector<PostedKey> seen;
    keys.onPost = [&](const PostedKey& key) { seen.push_back(key); };

    auto source = keys.makePrivateEventSource();
    ASSERT_TRUE(source);
    auto down = source->makeKeyboardEvent(9, true);
    auto up = source->makeKeyboardEvent(9, false);
    ASSERT_TRUE(down && up);
    down->setFlags(0x40000);
    const Instant start = executor.now();
    EXPECT_TRUE(keys.post(*down));
    executor.advance(4ms);
    EXPECT_TRUE(keys.post(*up));

    const std::vector<PostedKey> expected = {{9, true, 0x40000, start}, {9, false, 0, start + 4ms}};
    EXPECT_EQ(keys.posted(), expected);
    EXPECT_EQ(seen, expected);
}

TEST(FakeKeySynthesizerTest, FailsAsScripted) {
    ManualExecutor executor;
    FakeKeySynthesizer keys(executor);
    keys.sourceCreationFails = true;
    EXPECT_EQ(keys.makePrivateEventSource(), nullptr);
    keys.sourceCreationFails = false;
    auto source = keys.makePrivateEventSource();
    keys.keyUpCreationFails = true;
    EXPECT_NE(source->makeKeyboardEvent(9, true), nullptr);
    EXPECT_EQ(source->makeKeyboardEvent(9, false), nullptr);
    keys.keyDownPostRefused = true;
    EXPECT_FALSE(keys.post(*source->makeKeyboardEvent(9, true)));
    EXPECT_TRUE(keys.posted().empty());
    EXPECT_EQ(keys.refusedPosts, 1);
}

TEST(FakeKeySynthesizerTest, HeldModifiersFollowTheirTimeline) {
    ManualExecutor executor;
    FakeKeySynthesizer keys(executor);
    const Instant start = executor.now();
    keys.holdModifiers(start + 10ms, 0x20000);
    keys.holdModifiers(start + 30ms, 0);
    EXPECT_EQ(keys.heldModifierFlags(), 0u);
    executor.advance(10ms);
    EXPECT_EQ(keys.heldModifierFlags(), 0x20000u);
    executor.advance(19ms);
    EXPECT_EQ(keys.heldModifierFlags(), 0x20000u);
    executor.advance(1ms);
    EXPECT_EQ(keys.heldModifierFlags(), 0u);
}

}  // namespace
}  // namespace nupo::fake
