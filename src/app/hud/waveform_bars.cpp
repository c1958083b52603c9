#include "app/hud/waveform_bars.h"

#include <algorithm>

namespace nupo {

double WaveformBars::barHeight(float level, float multiplier) noexcept {
    const float v = level * multiplier;
    // NaN compares false and counts as loud: a full bar rather than a hole in the row.
    if (v < 1.0f) return static_cast<double>(std::max(v, 0.16f)) * 18.0 + 4.0;
    return maximumBarHeight;
}

std::vector<double> WaveformBars::barHeights() const {
    std::vector<double> heights;
    heights.reserve(multipliers.size());
    for (const float multiplier : multipliers) heights.push_back(barHeight(level, multiplier));
    return heights;
}

std::vector<HudRect> WaveformBars::barRects() const {
    std::vector<HudRect> rects;
    rects.reserve(multipliers.size());
    double x = 0.0;
    for (const double height : barHeights()) {
        rects.push_back(HudRect{{x, (stripHeight - height) * 0.5}, {barWidth, height}});
        x += barWidth + barSpacing;
    }
    return rects;
}

HudSize WaveformBars::size() const noexcept {
    const auto count = static_cast<double>(multipliers.size());
    const double width = count == 0 ? 0.0 : count * barWidth + (count - 1) * barSpacing;
    return {width, stripHeight};
}

}  // namespace nupo
