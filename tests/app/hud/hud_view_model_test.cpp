#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "app/hud/hud_view_model.h"

namespace nupo {
namespace {

using ::testing::ElementsAre;

TEST(HUDViewModelTest, StartsIdleAndTellsObserversOfEveryAssignmentEvenAnEqualOne) {
    HUDViewModel model;
    EXPECT_EQ(model.phase(), AppPhase{phase::Idle{}});
    std::vector<AppPhase> seen;
    const Registration token = model.observe([&](const AppPhase& p) { seen.push_back(p); });

    model.setPhase(phase::Transcribing{DictationMode::english});
    model.setPhase(phase::Transcribing{DictationMode::english});
    model.setPhase(phase::Idle{});

    EXPECT_THAT(seen,
                ElementsAre(AppPhase{phase::Transcribing{DictationMode::english}},
                            AppPhase{phase::Transcribing{DictationMode::english}}, AppPhase{phase::Idle{}}));
    EXPECT_EQ(model.phase(), AppPhase{phase::Idle{}});
}

TEST(HUDViewModelTest, ObserversAreCalledInOrderUntilTheirTokenGoes) {
    HUDViewModel model;
    std::vector<int> calls;
    Registration first = model.observe([&](const AppPhase&) { calls.push_back(1); });
    Registration second = model.observe([&](const AppPhase&) { calls.push_back(2); });
    model.setPhase(phase::Done{"a"});
    first.reset();
    model.setPhase(phase::Done{"b"});
    EXPECT_THAT(calls, ElementsAre(1, 2, 2));
}

TEST(HUDViewModelTest, AnObserverRemovedDuringANotificationIsNotCalledAfterwards) {
    HUDViewModel model;
    std::vector<int> calls;
    Registration second;
    Registration first = model.observe([&](const AppPhase&) {
        calls.push_back(1);
        second.reset();
    });
    second = model.observe([&](const AppPhase&) { calls.push_back(2); });
    // Subscribed during a notification: told from the next one on.
    std::optional<Registration> late;
    Registration third = model.observe([&](const AppPhase&) {
        calls.push_back(3);
        if (!late) late = model.observe([&](const AppPhase&) { calls.push_back(4); });
    });
    model.setPhase(phase::Idle{});
    model.setPhase(phase::Idle{});
    EXPECT_THAT(calls, ElementsAre(1, 3, 1, 3, 4));
}

TEST(HUDViewModelTest, ATokenMayOutliveTheViewModel) {
    auto model = std::make_unique<HUDViewModel>();
    Registration token = model->observe([](const AppPhase&) {});
    model.reset();
    EXPECT_TRUE(token.active());
    token.reset();
    EXPECT_FALSE(token.active());
}

}  // namespace
}  // namespace nupo
