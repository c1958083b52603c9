#include "platform/linux/wayland_hud/layer_placement.h"

#include <algorithm>
#include <cmath>

namespace nupo::layer_hud {

std::vector<HudScreen> portScreens(const std::vector<OutputGeometry>& outputs) {
    double bottom = 0.0;
    bool any = false;
    for (const OutputGeometry& output : outputs) {
        if (output.width <= 0 || output.height <= 0) continue;
        const double edge = static_cast<double>(output.y) + output.height;
        bottom = any ? std::max(bottom, edge) : edge;
        any = true;
    }
    std::vector<HudScreen> screens;
    for (const OutputGeometry& output : outputs) {
        if (output.width <= 0 || output.height <= 0) continue;
        const HudRect frame{{static_cast<double>(output.x), bottom - output.y - output.height},
                            {static_cast<double>(output.width), static_cast<double>(output.height)}};
        screens.push_back({frame, frame});
    }
    return screens;
}

std::optional<double> bottomMargin(HudPoint origin, const std::vector<HudScreen>& screens) {
    for (const HudScreen& screen : screens) {
        const HudRect& frame = screen.frame;
        // The origin is the panel's bottom left corner: it may sit on the frame's bottom edge.
        const bool inside = origin.x >= frame.minX() && origin.x < frame.maxX() && origin.y >= frame.minY() &&
                            origin.y < frame.maxY();
        if (!inside) continue;
        return std::max(0.0, origin.y - screen.visibleFrame.minY());
    }
    return std::nullopt;
}

std::int32_t surfaceScale(const std::vector<std::int32_t>& enteredScales,
                          const std::vector<std::int32_t>& allScales) {
    const std::vector<std::int32_t>& from = enteredScales.empty() ? allScales : enteredScales;
    std::int32_t scale = 1;
    for (const std::int32_t s : from) scale = std::max(scale, s);
    return scale;
}

SurfaceSize logicalSize(HudSize size) {
    const auto whole = [](double v) {
        if (!std::isfinite(v) || v < 1.0) return std::int32_t{1};
        return static_cast<std::int32_t>(std::min(std::ceil(v), 16384.0));
    };
    return {whole(size.width), whole(size.height)};
}

SurfaceSize bufferSize(SurfaceSize logical, std::int32_t scale) {
    const std::int32_t s = std::max(1, scale);
    return {logical.width * s, logical.height * s};
}

}  // namespace nupo::layer_hud
