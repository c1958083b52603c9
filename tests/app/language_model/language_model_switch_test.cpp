#include "app/language_model/language_model_switch.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "core/async/manual_executor.h"
#include "platform/fake/fake_language_model.h"

namespace nupo {
namespace {

using fake::FakeLanguageModel;
using fake::FakeModelReply;

TEST(LanguageModelSwitchTest, ForwardsToTheCurrentEngine) {
    auto first = std::make_shared<FakeLanguageModel>();
    auto second = std::make_shared<FakeLanguageModel>();
    first->setAvailability(EngineAvailability::unavailable("サーバーに接続できません"));
    LanguageModelSwitch models(first);
    EXPECT_EQ(models.availability(), EngineAvailability::unavailable("サーバーに接続できません"));
    models.replace(second);
    EXPECT_EQ(models.availability(), EngineAvailability::available());
    EXPECT_EQ(first->availabilityCalls(), 1);
    EXPECT_EQ(second->availabilityCalls(), 1);
    EXPECT_EQ(models.current(), second);
    EXPECT_THROW(models.replace(nullptr), std::invalid_argument);
    EXPECT_THROW(LanguageModelSwitch(nullptr), std::invalid_argument);
}

TEST(LanguageModelSwitchTest, ASessionKeepsItsEngineUntilItEnds) {
    ManualExecutor executor;
    auto first = std::make_shared<FakeLanguageModel>();
    first->replies = {FakeModelReply::answer("from the first")};
    const std::weak_ptr<FakeLanguageModel> watched = first;
    LanguageModelSwitch models(std::move(first));
    auto session = models.makeSession("i");
    session->prewarm();
    models.replace(std::make_shared<FakeLanguageModel>());
    ASSERT_FALSE(watched.expired());
    EXPECT_EQ(executor.runUntilComplete(session->respond("p", {})), "from the first");
    EXPECT_EQ(watched.lock()->prewarms(), 1);
    session->cancel();
    EXPECT_EQ(watched.lock()->sessionCancels(), 1);
    session.reset();
    EXPECT_TRUE(watched.expired());
}

}  // namespace
}  // namespace nupo
