#include "platform/linux/wayland_hud/layer_placement.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

namespace nupo::layer_hud {
namespace {

HudRect rect(double x, double y, double w, double h) { return {{x, y}, {w, h}}; }

TEST(LayerPlacementTest, OutputsBecomeScreensTurnedOverAtTheLowestEdge) {
    // A 1280×800 output with a taller 1920×1080 one to its right, whose top is 100 higher.
    const std::vector<OutputGeometry> outputs = {
        {"A", 0, 100, 1280, 800, 1},
        {"B", 1280, 0, 1920, 1080, 2},
        {"unsized", 0, 0, 0, 0, 1},
    };
    const std::vector<HudScreen> screens = portScreens(outputs);
    ASSERT_EQ(screens.size(), 2u);
    // The lowest edge is B's (1080): B stands on y = 0, A's bottom is 180 above it.
    EXPECT_EQ(screens[0].frame, rect(0, 180, 1280, 800));
    EXPECT_EQ(screens[1].frame, rect(1280, 0, 1920, 1080));
    // Clients never learn the other layers' exclusive zones.
    EXPECT_EQ(screens[0].visibleFrame, screens[0].frame);
    EXPECT_TRUE(portScreens({}).empty());
}

TEST(LayerPlacementTest, BottomMarginIsMeasuredOnTheScreenHoldingTheOrigin) {
    const std::vector<HudScreen> screens =
        portScreens({{"A", 0, 0, 1280, 800, 1}, {"B", 1280, 0, 1280, 800, 1}});
    struct Case {
        const char* what;
        HudPoint origin;
        std::optional<double> margin;
    };
    const Case cases[] = {
        {"the controller's place on the first", {450, 48}, 48.0},
        {"on the second", {1730, 48}, 48.0},
        {"on the bottom edge", {450, 0}, 0.0},
        {"a fraction above it", {450, 48.4}, 48.4},
        {"left of everything", {-10, 48}, std::nullopt},
        {"below everything", {450, -5}, std::nullopt},
        {"on the top edge belongs to no screen", {450, 800}, std::nullopt},
        {"not a number", {std::numeric_limits<double>::quiet_NaN(), 48}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(bottomMargin(c.origin, screens), c.margin);
    }
}

TEST(LayerPlacementTest, BottomMarginIsTakenFromTheVisibleFrame) {
    // A host that knows of a dock 30 high: the margin above it stays the controller's 48.
    const HudScreen screen{rect(0, 0, 1280, 800), rect(0, 30, 1280, 770)};
    EXPECT_EQ(bottomMargin({450, 78}, {screen}), 48.0);
    // Never below the usable edge.
    EXPECT_EQ(bottomMargin({450, 10}, {screen}), 0.0);
}

TEST(LayerPlacementTest, ScaleIsTheLargestOfTheOutputsTheSurfaceIsOn) {
    EXPECT_EQ(surfaceScale({1, 2}, {1, 2, 3}), 2);
    EXPECT_EQ(surfaceScale({}, {1, 3}), 3);  // before the first enter: the largest there is
    EXPECT_EQ(surfaceScale({}, {}), 1);
    EXPECT_EQ(surfaceScale({0, -2}, {}), 1);
}

TEST(LayerPlacementTest, SizesAreWholeLogicalPixelsTimesTheScale) {
    EXPECT_EQ(logicalSize({380, 66}), (SurfaceSize{380, 66}));
    EXPECT_EQ(logicalSize({380.2, 65.5}), (SurfaceSize{381, 66}));
    EXPECT_EQ(logicalSize({0, -3}), (SurfaceSize{1, 1}));
    EXPECT_EQ(logicalSize({std::numeric_limits<double>::infinity(), 66}), (SurfaceSize{1, 66}));
    EXPECT_EQ(logicalSize({1e9, 66}), (SurfaceSize{16384, 66}));
    EXPECT_EQ(bufferSize({381, 66}, 2), (SurfaceSize{762, 132}));
    EXPECT_EQ(bufferSize({381, 66}, 0), (SurfaceSize{381, 66}));
}

}  // namespace
}  // namespace nupo::layer_hud
