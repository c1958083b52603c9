#include "core/sound/start_sound_synthesizer.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace nupo {
namespace {

constexpr std::size_t N = 5160;
constexpr double kPi = 3.14159265358979323846;

std::uint32_t u32At(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
}

std::uint16_t u16At(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

std::string asciiAt(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::string(b.begin() + static_cast<std::ptrdiff_t>(at),
                       b.begin() + static_cast<std::ptrdiff_t>(at + 4));
}

std::int16_t sampleAt(const std::vector<std::uint8_t>& wav, std::size_t i) {
    return static_cast<std::int16_t>(u16At(wav, 44 + 2 * i));
}

// The chime worked out by hand from its definition, for single samples.
double envelopedTone(double u, double f, double a, double d, double length) {
    double attack = 1.0;
    if (u < 0.004) attack = (1.0 - std::cos(u * kPi / 0.004)) * 0.5;
    double release = 1.0;
    const double r = length - u;
    if (r < 0.006) release = (1.0 - std::cos((r > 0 ? r : 0.0) * kPi / 0.006)) * 0.5;
    const double tone = std::sin(2 * kPi * f * u) + 0.14 * std::sin(2 * kPi * 2 * f * u);
    return tone * (std::exp(-u / d) * (a * attack) * release);
}

struct Voicing {
    double f1, f2, a2;
};
constexpr Voicing normalVoice{784.0, 1046.5, 0.18};
constexpr Voicing englishVoice{880.0, 1318.5, 0.17};

long expectedSample(std::size_t i, const Voicing& v) {
    const double t = static_cast<double>(i) / 44100.0;
    double s = 0.0;
    if (t <= 0.055) s += envelopedTone(t, v.f1, 0.14, 0.022, 0.055);
    const double u = t - 0.032;
    if (u >= 0.0 && u <= 0.085) s += envelopedTone(u, v.f2, v.a2, 0.03, 0.085);
    return std::lround(s * 32767.0);
}

TEST(StartChime, HeaderDescribesMono16BitPcmAt44100Hz) {
    const auto wav = StartSoundSynthesizer::makeStartChimeWAV(DictationMode::normal);
    ASSERT_EQ(wav.size(), 10364u);
    EXPECT_EQ(asciiAt(wav, 0), "RIFF");
    EXPECT_EQ(u32At(wav, 4), 10356u);
    EXPECT_EQ(asciiAt(wav, 8), "WAVE");
    EXPECT_EQ(asciiAt(wav, 12), "fmt ");
    EXPECT_EQ(u32At(wav, 16), 16u);
    EXPECT_EQ(u16At(wav, 20), 1u);
    EXPECT_EQ(u16At(wav, 22), 1u);
    EXPECT_EQ(u32At(wav, 24), 44100u);
    EXPECT_EQ(u32At(wav, 28), 88200u);
    EXPECT_EQ(u16At(wav, 32), 2u);
    EXPECT_EQ(u16At(wav, 34), 16u);
    EXPECT_EQ(asciiAt(wav, 36), "data");
    EXPECT_EQ(u32At(wav, 40), 10320u);
    // Spelled out once as raw bytes, so a byte-order slip cannot hide behind the readers above.
    const std::vector<std::uint8_t> sizeField(wav.begin() + 4, wav.begin() + 8);
    EXPECT_EQ(sizeField, (std::vector<std::uint8_t>{0x74, 0x28, 0x00, 0x00}));
    const std::vector<std::uint8_t> rateField(wav.begin() + 24, wav.begin() + 28);
    EXPECT_EQ(rateField, (std::vector<std::uint8_t>{0x44, 0xAC, 0x00, 0x00}));
}

TEST(StartChime, ModesShareTheHeaderAndDifferInTheSamples) {
    const auto normal = StartSoundSynthesizer::makeStartChimeWAV(DictationMode::normal);
    const auto english = StartSoundSynthesizer::makeStartChimeWAV(DictationMode::english);
    ASSERT_EQ(normal.size(), english.size());
    EXPECT_TRUE(std::equal(normal.begin(), normal.begin() + 44, english.begin()));
    EXPECT_FALSE(std::equal(normal.begin() + 44, normal.end(), english.begin() + 44));
}

TEST(StartChime, SameModeGivesTheSameBytes) {
    for (DictationMode mode : {DictationMode::normal, DictationMode::english}) {
        EXPECT_EQ(StartSoundSynthesizer::makeStartChimeWAV(mode),
                  StartSoundSynthesizer::makeStartChimeWAV(mode));
    }
}

struct SampleCase {
    DictationMode mode;
    Voicing voice;
    double peak;  // the loudest sample's magnitude, roughly
};

class ChimeSamples : public ::testing::TestWithParam<SampleCase> {};

TEST_P(ChimeSamples, FollowTheNoteFormula) {
    const auto& c = GetParam();
    const auto wav = StartSoundSynthesizer::makeStartChimeWAV(c.mode);
    EXPECT_EQ(sampleAt(wav, 0), 0);
    // Attack, first note alone, the second note's entry (0.032 s is between samples 1411 and
    // 1412), both notes, the first note's last sample (2425 ≤ 0.055 s < 2426), second note
    // alone, and the very last sample.
    for (std::size_t i : {1u, 17u, 100u, 1411u, 1412u, 2000u, 2425u, 2426u, 4000u, 5159u}) {
        EXPECT_EQ(sampleAt(wav, i), expectedSample(i, c.voice)) << "sample " << i;
    }
}

TEST_P(ChimeSamples, EndsNearSilenceAndNeverClips) {
    const auto& c = GetParam();
    const auto wav = StartSoundSynthesizer::makeStartChimeWAV(c.mode);
    // The release brings the last sample (u = 5159 / 44100 - 0.032, 16 µs before the end)
    // down to almost nothing.
    EXPECT_LE(std::abs(sampleAt(wav, N - 1)), 2);
    int loudest = 0;
    for (std::size_t i = 0; i < N; ++i) {
        loudest = std::max(loudest, std::abs(int{sampleAt(wav, i)}));
    }
    EXPECT_NEAR(loudest, c.peak, 300);
    EXPECT_LT(loudest, 31129);
}

INSTANTIATE_TEST_SUITE_P(Modes, ChimeSamples,
                         ::testing::Values(SampleCase{DictationMode::normal, normalVoice, 6200},
                                           SampleCase{DictationMode::english, englishVoice, 5700}),
                         [](const ::testing::TestParamInfo<SampleCase>& info) {
                             return info.param.mode == DictationMode::normal ? "normal" : "english";
                         });

}  // namespace
}  // namespace nupo
