#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/hud/floating_hud_controller.h"
#include "core/async/manual_executor.h"
#include "platform/fake/fake_hud_panel.h"

namespace nupo {
namespace {

using fake::FakeHudPanelHost;
using fake::HudPanelCall;
namespace hud_call = fake::hud_call;
using std::chrono::milliseconds;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A primary screen with a dock at the bottom, and a smaller one to its right, lower down.
const HudScreen primaryScreen{{{0, 0}, {1920, 1080}}, {{0, 70}, {1920, 985}}};
const HudScreen secondaryScreen{{{1920, -200}, {1280, 1024}}, {{1920, -160}, {1280, 960}}};
// Where the panel goes on each: centred, 48 above the bottom of the visible frame.
constexpr HudPoint onPrimary{770, 118};
constexpr HudPoint onSecondary{2370, -112};
constexpr HudPoint pointerOnPrimary{500, 500};
constexpr HudPoint pointerOnSecondary{2500, 300};

AppPhase recording(double elapsed, float level, DictationMode mode = DictationMode::normal) {
    return phase::Recording{elapsed, level, mode};
}

class FloatingHUDControllerTest : public ::testing::Test {
protected:
    FloatingHUDControllerTest() {
        host.setScreens({primaryScreen, secondaryScreen});
        host.setMainScreen(primaryScreen);
        host.setMouseLocation(pointerOnPrimary);
    }
    void TearDown() override {
        // Lets a cancelled hide end before the executor goes.
        hud.reset();
        executor.runUntilIdle();
    }

    // Panel calls after creation, without times.
    std::vector<HudPanelCall> callsAfterCreation() const {
        auto calls = host.calls();
        std::erase_if(calls, [](const HudPanelCall& call) {
            return std::holds_alternative<hud_call::Made>(call) ||
                   std::holds_alternative<hud_call::ContentSet>(call);
        });
        return calls;
    }
    std::vector<HudPanelCall> shownAt(HudPoint origin) const {
        return {hud_call::OriginSet{origin}, hud_call::OrderedFront{}};
    }
    Duration sinceStart() const { return executor.now() - start; }

    ManualExecutor executor;
    const Instant start = executor.now();
    FakeHudPanelHost host{executor};
    std::unique_ptr<FloatingHUDController> hud = std::make_unique<FloatingHUDController>(executor, host);
};

TEST_F(FloatingHUDControllerTest, EnsurePanelMakesOneHiddenPanelThatDrawsTheViewModel) {
    HudPanel& panel = hud->ensurePanel();
    EXPECT_EQ(&hud->ensurePanel(), &panel);
    EXPECT_EQ(host.panelsMade(), 1);
    EXPECT_THAT(host.calls(), ElementsAre(HudPanelCall{hud_call::Made{FloatingHUDController::panelStyle}},
                                          HudPanelCall{hud_call::ContentSet{&hud->viewModel()}}));
    const HudPanelStyle& style = FloatingHUDController::panelStyle;
    EXPECT_EQ(style.contentSize, (HudSize{380, 66}));
    EXPECT_FALSE(style.activatesOnShow);
    EXPECT_TRUE(style.floatsAboveWindows && style.onAllDesktops && style.ignoresMouseEvents &&
                style.hasShadow);
    EXPECT_FALSE(style.opaque || style.hidesWhenAppInactive);
    EXPECT_FALSE(host.panel().onScreen);
    EXPECT_FALSE(hud->isPanelVisible());
    EXPECT_EQ(hud->viewModel().phase(), AppPhase{phase::Idle{}});
}

TEST_F(FloatingHUDControllerTest, RecordingUpdatesInARowOnlyRedrawEvenWhenThePointerChangedScreens) {
    std::vector<AppPhase> drawn;
    const Registration view = hud->viewModel().observe([&](const AppPhase& p) { drawn.push_back(p); });

    hud->update(recording(0.0, 0.1f));
    EXPECT_EQ(callsAfterCreation(), shownAt(onPrimary));
    host.setMouseLocation(pointerOnSecondary);
    hud->update(recording(0.05, 0.5f));
    hud->update(recording(0.10, 0.9f));

    EXPECT_EQ(callsAfterCreation(), shownAt(onPrimary));
    EXPECT_EQ(host.panel().frame.origin, onPrimary);
    EXPECT_TRUE(hud->isPanelVisible());
    EXPECT_THAT(drawn, ElementsAre(recording(0.0, 0.1f), recording(0.05, 0.5f), recording(0.10, 0.9f)));
    EXPECT_EQ(hud->viewModel().phase(), recording(0.10, 0.9f));
}

TEST_F(FloatingHUDControllerTest, RecordingAfterAnyOtherPhaseShowsAndRepositions) {
    const struct {
        const char* name;
        std::optional<AppPhase> before;
    } cases[] = {
        {"first update", std::nullopt},
        {"idle", phase::Idle{}},
        {"transcribing", phase::Transcribing{DictationMode::normal}},
        {"polishing", phase::Polishing{DictationMode::english}},
        {"done", phase::Done{"コピーしました"}},
        {"error", phase::Error{"録音を開始できませんでした"}},
    };
    for (const auto& c : cases) {
        host.setMouseLocation(pointerOnPrimary);
        if (c.before) hud->update(*c.before);
        host.clearRecords();
        host.setMouseLocation(pointerOnSecondary);
        hud->update(recording(0.0, 0.0f));
        EXPECT_EQ(callsAfterCreation(), shownAt(onSecondary)) << c.name;
        EXPECT_TRUE(hud->isPanelVisible()) << c.name;
        hud->update(phase::Idle{});
    }
}

TEST_F(FloatingHUDControllerTest, EveryOtherPhaseRepositionsAndRaisesThePanelEachTime) {
    hud->update(recording(1.0, 0.2f));
    host.clearRecords();
    const AppPhase phases[] = {phase::Transcribing{DictationMode::normal},
                               phase::Transcribing{DictationMode::normal},
                               phase::Polishing{DictationMode::normal}, phase::Done{"a"}, phase::Error{"b"}};
    std::vector<HudPanelCall> expected;
    bool onSecondScreen = false;
    for (const auto& p : phases) {
        onSecondScreen = !onSecondScreen;
        host.setMouseLocation(onSecondScreen ? pointerOnSecondary : pointerOnPrimary);
        hud->update(p);
        for (const auto& call : shownAt(onSecondScreen ? onSecondary : onPrimary)) expected.push_back(call);
    }
    EXPECT_EQ(host.calls(), expected);
    EXPECT_EQ(host.panelsMade(), 1);
}

TEST_F(FloatingHUDControllerTest, AResultHidesItselfAfterItsDelayAndGoesBackToIdle) {
    const struct {
        AppPhase phase;
        Duration delay;
    } cases[] = {
        {phase::Done{"コピーしました"}, milliseconds(1500)},
        {phase::Error{"音声が聞き取れませんでした。"}, milliseconds(3500)},
    };
    for (const auto& c : cases) {
        host.clearRecords();
        const Instant shownAt = executor.now();
        hud->update(c.phase);
        executor.advance(c.delay - milliseconds(1));
        EXPECT_TRUE(hud->isPanelVisible());
        EXPECT_EQ(hud->viewModel().phase(), c.phase);

        executor.advance(milliseconds(1));
        EXPECT_FALSE(hud->isPanelVisible());
        EXPECT_FALSE(host.panel().onScreen);
        EXPECT_EQ(hud->viewModel().phase(), AppPhase{phase::Idle{}});
        ASSERT_FALSE(host.records().empty());
        EXPECT_EQ(host.records().back().call, HudPanelCall{hud_call::OrderedOut{}});
        EXPECT_EQ(host.records().back().at, shownAt + c.delay);
        EXPECT_EQ(executor.pendingTimers(), 0u);
    }
}

TEST_F(FloatingHUDControllerTest, RecordingWithinTheDelayOfDoneStaysUpAndTheHideNeverFires) {
    hud->update(phase::Done{"コピーしました"});
    executor.advance(milliseconds(1000));
    hud->update(recording(0.0, 0.3f));
    executor.advance(std::chrono::seconds(10));

    EXPECT_TRUE(hud->isPanelVisible());
    EXPECT_TRUE(host.panel().onScreen);
    EXPECT_EQ(hud->viewModel().phase(), recording(0.0, 0.3f));
    EXPECT_EQ(host.count<hud_call::OrderedOut>(), 0u);
    EXPECT_EQ(executor.pendingTimers(), 0u);
}

TEST_F(FloatingHUDControllerTest, ANewResultRestartsTheWaitInsteadOfInheritingTheOldOne) {
    hud->update(phase::Error{"失敗"});
    executor.advance(milliseconds(3000));
    hud->update(phase::Done{"完了"});
    executor.advance(milliseconds(1000));  // 4 s after the error: past its own delay
    EXPECT_TRUE(hud->isPanelVisible());
    EXPECT_EQ(hud->viewModel().phase(), AppPhase{phase::Done{"完了"}});
    executor.advance(milliseconds(500));
    EXPECT_FALSE(hud->isPanelVisible());
    EXPECT_EQ(host.count<hud_call::OrderedOut>(), 1u);
    EXPECT_EQ(sinceStart(), milliseconds(4500));
}

TEST_F(FloatingHUDControllerTest, IdleHidesAtOnceAndCancelsThePendingHide) {
    hud->update(phase::Error{"失敗"});
    executor.advance(milliseconds(500));
    hud->update(phase::Idle{});
    EXPECT_FALSE(hud->isPanelVisible());
    EXPECT_FALSE(host.panel().onScreen);
    EXPECT_EQ(host.records().back().call, HudPanelCall{hud_call::OrderedOut{}});
    EXPECT_EQ(host.records().back().at, start + milliseconds(500));

    // The error's hide would have come at 3.5 s: it does not come at all.
    executor.advance(std::chrono::seconds(5));
    EXPECT_EQ(host.count<hud_call::OrderedOut>(), 1u);
    EXPECT_EQ(executor.pendingTimers(), 0u);

    // Nor does it take away a recording shown after the idle.
    hud->update(phase::Error{"失敗"});
    executor.advance(milliseconds(500));
    hud->update(phase::Idle{});
    executor.advance(milliseconds(500));
    hud->update(recording(0.0, 0.0f));
    executor.advance(std::chrono::seconds(5));
    EXPECT_TRUE(hud->isPanelVisible());
    EXPECT_EQ(host.count<hud_call::OrderedOut>(), 2u);
    EXPECT_EQ(hud->viewModel().phase(), recording(0.0, 0.0f));
}

TEST_F(FloatingHUDControllerTest, IdleBeforeAnyPanelMakesNone) {
    hud->update(phase::Idle{});
    EXPECT_EQ(host.panelsMade(), 0);
    EXPECT_FALSE(hud->isPanelVisible());
}

TEST_F(FloatingHUDControllerTest, RecordingModeChangesOnlyARecordingOnScreen) {
    hud->update(recording(12.3, 0.4f, DictationMode::normal));
    host.setMouseLocation(pointerOnSecondary);
    hud->updateRecordingMode(DictationMode::english);
    EXPECT_EQ(hud->viewModel().phase(), recording(12.3, 0.4f, DictationMode::english));
    EXPECT_EQ(callsAfterCreation(), shownAt(onPrimary));  // not moved

    int redraws = 0;
    const Registration view = hud->viewModel().observe([&](const AppPhase&) { ++redraws; });
    for (const AppPhase& other : {AppPhase{phase::Transcribing{DictationMode::normal}},
                                  AppPhase{phase::Done{"a"}}, AppPhase{phase::Idle{}}}) {
        hud->update(other);
        const int before = redraws;
        host.clearRecords();
        hud->updateRecordingMode(DictationMode::english);
        EXPECT_EQ(hud->viewModel().phase(), other);
        EXPECT_EQ(redraws, before);
        EXPECT_THAT(host.calls(), IsEmpty());
    }
}

TEST_F(FloatingHUDControllerTest, AControllerDestroyedWhileAHideWaitsLeavesNothingBehind) {
    hud->update(phase::Done{"完了"});
    hud.reset();
    const auto recorded = host.records().size();
    executor.advance(std::chrono::seconds(5));
    EXPECT_EQ(host.records().size(), recorded);
    EXPECT_EQ(host.records().back().call, HudPanelCall{hud_call::Destroyed{}});
}

// ---- Positioning -------------------------------------------------------------------------------

TEST_F(FloatingHUDControllerTest, ThePanelGoesToTheScreenUnderThePointerElseTheMainElseTheFirst) {
    const HudScreen left{{{-1001, 0}, {1001, 800}}, {{-1001, -0.5}, {1001, 700}}};
    const struct {
        const char* name;
        std::vector<HudScreen> screens;
        std::optional<HudScreen> main;
        HudPoint pointer;
        std::optional<HudPoint> origin;  // nullopt: not moved
    } cases[] = {
        {"pointer on the secondary",
         {primaryScreen, secondaryScreen},
         primaryScreen,
         pointerOnSecondary,
         onSecondary},
        {"pointer on the primary",
         {primaryScreen, secondaryScreen},
         secondaryScreen,
         pointerOnPrimary,
         onPrimary},
        {"pointer on no screen: the main one",
         {primaryScreen, secondaryScreen},
         secondaryScreen,
         {-50, -50},
         onSecondary},
        {"no screen and no main: the first",
         {secondaryScreen, primaryScreen},
         std::nullopt,
         {-50, -50},
         onSecondary},
        {"a main screen but no list", {}, primaryScreen, pointerOnSecondary, onPrimary},
        {"no screens at all", {}, std::nullopt, pointerOnPrimary, std::nullopt},
        // -500.5 - 190 and -0.5 + 48: halves go away from zero.
        {"halves rounded away from zero", {left}, std::nullopt, {-10, 10}, HudPoint{-691, 48}},
        {"halves rounded away from zero, positive",
         {HudScreen{{{0, 0}, {1001, 800}}, {{0, 0.5}, {1001, 700}}}},
         std::nullopt,
         {10, 10},
         HudPoint{311, 49}},
        // Edges: the left edge and the top edge belong to a screen, the others to its neighbour.
        {"on the shared vertical edge",
         {primaryScreen, secondaryScreen},
         std::nullopt,
         {1920, 100},
         onSecondary},
        {"on the right edge of the last screen",
         {secondaryScreen, primaryScreen},
         std::nullopt,
         {3200, 100},
         onSecondary},
        {"on the bottom edge of the primary",
         {secondaryScreen, primaryScreen},
         secondaryScreen,
         {100, 0},
         onSecondary},
        {"on the top edge of the primary",
         {secondaryScreen, primaryScreen},
         secondaryScreen,
         {100, 1080},
         onPrimary},
    };
    for (const auto& c : cases) {
        host.setScreens(c.screens);
        host.setMainScreen(c.main);
        host.setMouseLocation(c.pointer);
        hud->update(phase::Idle{});
        host.clearRecords();
        hud->update(phase::Transcribing{DictationMode::normal});
        std::vector<HudPanelCall> expected;
        if (c.origin) expected.push_back(hud_call::OriginSet{*c.origin});
        expected.push_back(hud_call::OrderedFront{});
        EXPECT_EQ(callsAfterCreation(), expected) << c.name;
        EXPECT_TRUE(hud->isPanelVisible()) << c.name;
        if (c.origin) {
            EXPECT_EQ(host.panel().frame, (HudRect{*c.origin, {380, 66}})) << c.name;
        }
    }
}

TEST_F(FloatingHUDControllerTest, WithNoScreensThePanelStaysWhereItWas) {
    hud->update(phase::Transcribing{DictationMode::normal});
    host.setScreens({});
    host.setMainScreen(std::nullopt);
    hud->update(phase::Polishing{DictationMode::normal});
    EXPECT_EQ(host.panel().frame.origin, onPrimary);
    EXPECT_TRUE(host.panel().onScreen);
}

}  // namespace
}  // namespace nupo
