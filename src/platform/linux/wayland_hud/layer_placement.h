#pragma once
// The arithmetic between the HUD's port (global points, y up) and a layer-shell surface, which
// the compositor places itself: the surface is anchored to the bottom edge of an output's usable
// area (what other layers' exclusive zones leave free, which clients never see) and centred
// along it, so all that travels is the distance from that edge.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/ports/hud_panel.h"

namespace nupo::layer_hud {

// One output as the compositor describes it: its place and size in the layout (logical pixels,
// y growing downwards) and its integer scale.
struct OutputGeometry {
    std::string name;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t scale = 1;
    bool operator==(const OutputGeometry&) const = default;
};

// The outputs as port screens in the given order, turned over at the lowest output edge. A
// client cannot see the other layers' exclusive zones: the visible frame is the whole output.
// Outputs without a size yet are left out.
std::vector<HudScreen> portScreens(const std::vector<OutputGeometry>& outputs);

// How far above the usable bottom edge a panel placed at `origin` stands: measured on the
// screen whose frame holds the origin, never below the edge. nullopt when no screen holds it.
std::optional<double> bottomMargin(HudPoint origin, const std::vector<HudScreen>& screens);

// The scale to draw at: the largest of the outputs the surface is on, before it is on any the
// largest of all outputs (the compositor tells which one it chose only after the first frame),
// 1 when nothing is known.
std::int32_t surfaceScale(const std::vector<std::int32_t>& enteredScales,
                          const std::vector<std::int32_t>& allScales);

// A panel's size in whole logical pixels (rounded up, at least 1×1), and its buffer's size.
struct SurfaceSize {
    std::int32_t width = 1;
    std::int32_t height = 1;
    bool operator==(const SurfaceSize&) const = default;
};
SurfaceSize logicalSize(HudSize size);
SurfaceSize bufferSize(SurfaceSize logical, std::int32_t scale);

}  // namespace nupo::layer_hud
