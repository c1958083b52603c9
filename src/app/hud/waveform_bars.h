#pragma once
// The level meter of the recording row: seven rounded bars whose heights follow the input
// level, each scaled by its own multiplier so the row looks like a waveform.

#include <array>
#include <vector>

#include "app/ports/hud_panel.h"

namespace nupo {

struct WaveformBars {
    static constexpr std::array<float, 7> defaultMultipliers{0.45f, 0.75f, 1.0f, 0.85f, 0.65f, 0.9f, 0.5f};
    static constexpr double barWidth = 3.0;
    static constexpr double barSpacing = 3.0;
    static constexpr double stripHeight = 24.0;       // bars are centred vertically in it
    static constexpr double cornerRadius = 1.5;       // continuous corners
    static constexpr double fillOpacity = 0.85;       // of the primary label colour
    static constexpr double animationSeconds = 0.06;  // linear, on every level change
    static constexpr double maximumBarHeight = 22.0;  // the shortest is 0.16 x 18 + 4

    float level = 0.0f;  // 0 to 1, as the recorder reports it
    std::vector<float> multipliers{defaultMultipliers.begin(), defaultMultipliers.end()};

    // Height of one bar. The product is taken in single precision, as the level arrives, so
    // a bar reaches full height exactly when that product does.
    static double barHeight(float level, float multiplier) noexcept;

    std::vector<double> barHeights() const;
    // One rectangle per bar, left to right, in the strip's own coordinates (origin at its
    // corner; the bars are symmetric about the middle, so either corner).
    std::vector<HudRect> barRects() const;
    // Width of the row of bars by the strip height.
    HudSize size() const noexcept;

    bool operator==(const WaveformBars&) const = default;
};

}  // namespace nupo
