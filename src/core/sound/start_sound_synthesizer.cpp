#include "core/sound/start_sound_synthesizer.h"

#include "core/sound/pcm_wav.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace nupo {

namespace {

constexpr double pi = std::numbers::pi;

struct Note {
    double start;      // seconds into the chime
    double length;     // seconds; the note sounds for local times 0 ... length inclusive
    double frequency;  // Hz
    double amplitude;
    double decay;  // time constant of the exponential decay, seconds
};

constexpr double attackSeconds = 0.004;
constexpr double releaseSeconds = 0.006;
constexpr double secondHarmonic = 0.14;

// Raised-cosine attack and release around an exponentially decaying tone with a little of
// its octave, so the chime starts and stops without clicks.
double noteValue(double u, const Note& note) {
    const double attack = u < attackSeconds ? (1.0 - std::cos(u * pi / attackSeconds)) * 0.5 : 1.0;
    const double decay = std::exp(-u / note.decay);
    const double remaining = note.length - u;
    const double release = remaining < releaseSeconds
                               ? (1.0 - std::cos(std::max(remaining, 0.0) * pi / releaseSeconds)) * 0.5
                               : 1.0;
    const double f = note.frequency;
    const double tone = std::sin(2.0 * pi * f * u) + secondHarmonic * std::sin(2.0 * pi * (2.0 * f) * u);
    return tone * (decay * (note.amplitude * attack) * release);
}

std::int16_t toSample(double s) {
    // Never reached with these notes (they peak near 0.19); kept as a guard against clipping.
    if (s < 0.95) {
        // std::round takes halves away from zero.
        return static_cast<std::int16_t>(std::round(std::max(s, -0.95) * 32767.0));
    }
    return 31129;  // 0.95 × 32767, rounded
}

}  // namespace

std::vector<std::uint8_t> StartSoundSynthesizer::makeStartChimeWAV(DictationMode mode) {
    const bool english = mode == DictationMode::english;
    const Note first{0.0, 0.055, english ? 880.0 : 784.0, 0.14, 0.022};
    const Note second{0.032, 0.085, english ? 1318.5 : 1046.5, english ? 0.17 : 0.18, 0.03};

    std::vector<std::int16_t> samples(sampleCount);
    for (std::size_t i = 0; i < sampleCount; ++i) {
        const double t = static_cast<double>(i) / static_cast<double>(sampleRate);
        double s = 0.0;
        if (t <= first.length) {
            s += noteValue(t, first);
        }
        const double u = t - second.start;
        if (u >= 0.0 && u <= second.length) {
            s += noteValue(u, second);
        }
        samples[i] = toSample(s);
    }
    return encodeWAV(samples, sampleRate);
}

std::vector<std::uint8_t> StartSoundSynthesizer::encodeWAV(std::span<const std::int16_t> samples,
                                                           std::uint32_t rate) {
    std::vector<std::uint8_t> pcm;
    pcm.reserve(samples.size() * 2);
    for (std::int16_t sample : samples) {
        // Little-endian by arithmetic, whatever the host's byte order.
        const auto bits = static_cast<std::uint16_t>(sample);
        pcm.push_back(static_cast<std::uint8_t>(bits & 0xFFu));
        pcm.push_back(static_cast<std::uint8_t>(bits >> 8));
    }
    return wavFromPcm(pcm, rate);
}

}  // namespace nupo
