#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/linux/gstreamer/level_meter.h"

namespace nupo::gstreamer {
namespace {

TEST(LevelMeterTest, ReadsAsSilenceUntilTheFirstStretch) {
    LevelMeter meter;
    EXPECT_EQ(meter.take(), (LevelReading{-160.0f, -160.0f}));
}

TEST(LevelMeterTest, ClampsToTheRangeOfTheMeters) {
    struct Case {
        double decibels;
        float expected;
    };
    const Case cases[] = {
        {-700.0, -160.0f},  // what level says for digital silence
        {-160.0, -160.0f},
        {-159.5, -159.5f},
        {-20.0, -20.0f},
        {0.0, 0.0f},
        {3.0, 0.0f},
        {-std::numeric_limits<double>::infinity(), -160.0f},
        {std::numeric_limits<double>::infinity(), 0.0f},
        {std::numeric_limits<double>::quiet_NaN(), -160.0f},
    };
    for (const Case& c : cases) EXPECT_EQ(LevelMeter::clampDecibels(c.decibels), c.expected) << c.decibels;
}

TEST(LevelMeterTest, AveragesThePowerAndKeepsTheLoudestPeakSinceTheLastTake) {
    LevelMeter meter;
    meter.add(-20.0, -6.0);
    meter.add(-700.0, -350.0);  // a silent stretch halves the power: 3 dB down
    meter.add(-20.0, -12.0);
    meter.add(-700.0, -3.0);
    EXPECT_EQ(meter.pending(), 4u);
    const LevelReading reading = meter.take();
    EXPECT_NEAR(reading.averagePower, -23.0103f, 1e-3);
    EXPECT_EQ(reading.peakPower, -3.0f);
    EXPECT_EQ(meter.pending(), 0u);

    // The next take covers only what came after.
    meter.add(-40.0, -30.0);
    EXPECT_EQ(meter.take(), (LevelReading{-40.0f, -30.0f}));
}

TEST(LevelMeterTest, SilenceAndNaNNeverMakeTheMetersNaN) {
    LevelMeter meter;
    meter.add(std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN());
    meter.add(-700.0, -700.0);
    EXPECT_EQ(meter.take(), (LevelReading{-160.0f, -160.0f}));
}

TEST(LevelMeterTest, WithoutANewStretchTheAverageStaysAndAnOldPeakDoesNotCountAgain) {
    LevelMeter meter;
    meter.add(-25.0, -4.0);
    EXPECT_EQ(meter.take(), (LevelReading{-25.0f, -4.0f}));
    EXPECT_EQ(meter.take(), (LevelReading{-25.0f, -160.0f}));
    EXPECT_EQ(meter.take(), (LevelReading{-25.0f, -160.0f}));
    meter.add(-700.0, -700.0);
    EXPECT_EQ(meter.take(), (LevelReading{-160.0f, -160.0f}));
}

}  // namespace
}  // namespace nupo::gstreamer
