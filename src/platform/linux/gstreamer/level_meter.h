#pragma once
// Folds the readings of GStreamer's level element (rms and peak of 50 ms stretches, in dB)
// into the recorder's meters: over the stretches since the previous take(), the average is
// the mean power of their rms values and the peak the loudest peak. Values are clamped to
// -160...0 dBFS; silence (level says about -700) and NaN read as -160.
//
// Not thread-safe: the recording guards it.

#include <cstddef>

namespace nupo::gstreamer {

struct LevelReading {
    float averagePower = -160.0f;
    float peakPower = -160.0f;
    bool operator==(const LevelReading&) const = default;
};

class LevelMeter {
public:
    static constexpr float floorDecibels = -160.0f;

    void add(double rmsDecibels, double peakDecibels) noexcept;
    // The meters since the previous take(). When no stretch came in between (the element and
    // the caller tick at the same rate, so that happens), the average stays where it was, so
    // that the level shown does not flicker, and the peak is the floor: nothing new was loud,
    // and an old peak must not count twice (the recorder ignores the chime's).
    LevelReading take() noexcept;
    std::size_t pending() const noexcept { return count_; }

    static float clampDecibels(double decibels) noexcept;

private:
    double powerSum_ = 0;
    double peak_ = floorDecibels;
    std::size_t count_ = 0;
    LevelReading last_;
};

}  // namespace nupo::gstreamer
