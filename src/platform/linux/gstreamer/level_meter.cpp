#include "platform/linux/gstreamer/level_meter.h"

#include <algorithm>
#include <cmath>

namespace nupo::gstreamer {

float LevelMeter::clampDecibels(double decibels) noexcept {
    if (std::isnan(decibels) || decibels <= floorDecibels) return floorDecibels;
    if (decibels >= 0.0) return 0.0f;
    return static_cast<float>(decibels);
}

void LevelMeter::add(double rmsDecibels, double peakDecibels) noexcept {
    // Averaged as power, not as decibels, so that one loud stretch among quiet ones counts
    // as loud.
    const float rms = clampDecibels(rmsDecibels);
    if (rms > floorDecibels) powerSum_ += std::pow(10.0, rms / 10.0);
    peak_ = std::max(peak_, static_cast<double>(clampDecibels(peakDecibels)));
    ++count_;
}

LevelReading LevelMeter::take() noexcept {
    if (count_ == 0) return {last_.averagePower, floorDecibels};
    const double meanPower = powerSum_ / static_cast<double>(count_);
    last_.averagePower = meanPower > 0 ? clampDecibels(10.0 * std::log10(meanPower)) : floorDecibels;
    last_.peakPower = clampDecibels(peak_);
    powerSum_ = 0;
    peak_ = floorDecibels;
    count_ = 0;
    return last_;
}

}  // namespace nupo::gstreamer
