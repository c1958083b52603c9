#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "core/async/manual_executor.h"
#include "platform/fake/fake_hud_panel.h"

namespace nupo::fake {
namespace {

using ::testing::ElementsAre;

TEST(FakeHudPanelTest, RecordsCallsInOrderWithTheExecutorTimeAndTracksTheFrame) {
    ManualExecutor executor;
    FakeHudPanelHost host(executor);
    const Instant start = executor.now();

    auto panel = host.makePanel(HudPanelStyle{});
    EXPECT_EQ(panel->frame(), (HudRect{{0, 0}, {380, 66}}));
    EXPECT_FALSE(host.panel().onScreen);
    executor.advance(std::chrono::seconds(2));
    panel->setFrameOrigin({10, 48});
    panel->orderFrontRegardless();
    EXPECT_EQ(panel->frame(), (HudRect{{10, 48}, {380, 66}}));
    EXPECT_TRUE(host.panel().onScreen);
    panel->orderOut();
    EXPECT_FALSE(host.panel().onScreen);

    EXPECT_THAT(host.calls(),
                ElementsAre(HudPanelCall{hud_call::Made{HudPanelStyle{}}},
                            HudPanelCall{hud_call::OriginSet{{10, 48}}},
                            HudPanelCall{hud_call::OrderedFront{}}, HudPanelCall{hud_call::OrderedOut{}}));
    EXPECT_EQ(host.records().front().at, start);
    EXPECT_EQ(host.records().back().at, start + std::chrono::seconds(2));
    EXPECT_EQ(host.records().back().panel, 1);
    EXPECT_EQ(host.count<hud_call::OrderedFront>(), 1u);
    EXPECT_THAT(host.origins(), ElementsAre(HudPoint{10, 48}));

    panel.reset();
    EXPECT_FALSE(host.panel().alive);
    EXPECT_EQ(host.count<hud_call::Destroyed>(), 1u);
}

TEST(FakeHudPanelTest, AnswersTheScriptedScreensAndPointer) {
    ManualExecutor executor;
    FakeHudPanelHost host(executor);
    EXPECT_TRUE(host.screens().empty());
    EXPECT_FALSE(host.mainScreen().has_value());
    EXPECT_THROW(host.panel(), std::logic_error);

    const HudScreen screen{{{0, 0}, {1920, 1080}}, {{0, 40}, {1920, 1040}}};
    host.setScreens({screen});
    host.setMainScreen(screen);
    host.setMouseLocation({5, 6});
    EXPECT_THAT(host.screens(), ElementsAre(screen));
    EXPECT_EQ(host.mainScreen(), screen);
    EXPECT_EQ(host.mouseLocation(), (HudPoint{5, 6}));
}

TEST(FakeHudPanelTest, APanelMayOutliveItsHost) {
    ManualExecutor executor;
    auto host = std::make_unique<FakeHudPanelHost>(executor);
    auto panel = host->makePanel(HudPanelStyle{});
    host.reset();
    panel->orderFrontRegardless();
    panel.reset();
}

}  // namespace
}  // namespace nupo::fake
