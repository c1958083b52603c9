#pragma once
// What moves in the HUD between two phases: the level bars glide to a new level in 0.06 s and
// the spinner turns once a second. Kept apart from any window, so that every surface the HUD
// is drawn on (a Qt window, a shared-memory buffer) moves the same way.

#include <chrono>
#include <optional>
#include <vector>

#include "app/hud/hud_content.h"
#include "platform/linux/qt/hud_drawing.h"

namespace nupo {

class HudRowAnimation {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr auto spinnerStepTime = std::chrono::milliseconds(83);  // one turn a second
    static constexpr auto animationFrameTime = std::chrono::milliseconds(16);

    // The row now shown (nullopt: nothing). Bars that were drawn already start from the height
    // they have at `now`; a recording row that just appeared starts at its level.
    void setRow(std::optional<HudRow> row, Clock::time_point now);
    const std::optional<HudRow>& row() const noexcept { return row_; }

    std::vector<double> barHeights(Clock::time_point now) const;
    bool barsMoving(Clock::time_point now) const;
    bool hasSpinner() const;
    // Whether anything moves on its own, so frames must keep coming.
    bool moving(Clock::time_point now) const { return barsMoving(now) || hasSpinner(); }
    // Turns the spinner to where it is at `now`.
    void advance(Clock::time_point now);
    // Quick frames while bars move, a spinner's pace otherwise.
    std::chrono::milliseconds frameInterval(Clock::time_point now) const;
    HudAnimationState state(Clock::time_point now) const;

private:
    std::optional<HudRow> row_;
    // From the heights drawn when the level changed to the new ones.
    std::vector<double> fromHeights_;
    std::vector<double> toHeights_;
    Clock::time_point animationStart_{};
    int spinnerStep_ = 0;
    Clock::time_point spinnerStart_{};
};

}  // namespace nupo
