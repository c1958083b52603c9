#include "platform/linux/qt/hud_animation.h"

#include <algorithm>
#include <utility>

namespace nupo {
namespace {

const hud_element::LevelBars* levelBarsOf(const std::optional<HudRow>& row) {
    if (!row) return nullptr;
    for (const HudElement& element : row->elements) {
        if (const auto* bars = std::get_if<hud_element::LevelBars>(&element)) return bars;
    }
    return nullptr;
}

bool spinnerIn(const std::optional<HudRow>& row) {
    if (!row) return false;
    return std::any_of(row->elements.begin(), row->elements.end(),
                       [](const HudElement& e) { return std::holds_alternative<hud_element::Spinner>(e); });
}

double secondsSince(HudRowAnimation::Clock::time_point start, HudRowAnimation::Clock::time_point now) {
    return std::chrono::duration<double>(now - start).count();
}

}  // namespace

void HudRowAnimation::setRow(std::optional<HudRow> row, Clock::time_point now) {
    const bool hadBars = levelBarsOf(row_) != nullptr;
    const std::vector<double> drawn = barHeights(now);
    const bool hadSpinner = spinnerIn(row_);
    row_ = std::move(row);
    if (const auto* bars = levelBarsOf(row_)) {
        const std::vector<double> targets = bars->bars.barHeights();
        if (hadBars && drawn.size() == targets.size()) {
            if (targets != toHeights_) {
                fromHeights_ = drawn;
                toHeights_ = targets;
                animationStart_ = now;
            }
        } else {
            fromHeights_ = targets;
            toHeights_ = targets;
        }
    } else {
        fromHeights_.clear();
        toHeights_.clear();
    }
    if (spinnerIn(row_) && !hadSpinner) {
        spinnerStart_ = now;
        spinnerStep_ = 0;
    }
}

std::vector<double> HudRowAnimation::barHeights(Clock::time_point now) const {
    if (toHeights_.empty()) return {};
    const double progress = secondsSince(animationStart_, now) / WaveformBars::animationSeconds;
    if (progress >= 1.0 || fromHeights_.size() != toHeights_.size()) return toHeights_;
    std::vector<double> heights(toHeights_.size());
    const double t = std::max(0.0, progress);
    for (std::size_t i = 0; i < heights.size(); ++i) {
        heights[i] = fromHeights_[i] + (toHeights_[i] - fromHeights_[i]) * t;
    }
    return heights;
}

bool HudRowAnimation::barsMoving(Clock::time_point now) const {
    if (toHeights_.empty() || fromHeights_ == toHeights_) return false;
    return secondsSince(animationStart_, now) < WaveformBars::animationSeconds;
}

bool HudRowAnimation::hasSpinner() const { return spinnerIn(row_); }

void HudRowAnimation::advance(Clock::time_point now) {
    if (!hasSpinner()) return;
    spinnerStep_ = static_cast<int>((now - spinnerStart_) / spinnerStepTime) % hudSpinnerSpokes;
}

std::chrono::milliseconds HudRowAnimation::frameInterval(Clock::time_point now) const {
    return barsMoving(now) ? animationFrameTime : spinnerStepTime;
}

HudAnimationState HudRowAnimation::state(Clock::time_point now) const {
    HudAnimationState animation;
    animation.barHeights = barHeights(now);
    animation.spinnerStep = spinnerStep_;
    return animation;
}

}  // namespace nupo
