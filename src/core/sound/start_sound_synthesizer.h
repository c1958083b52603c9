#pragma once
// The two-note chime played when a recording starts, computed as 16-bit PCM and wrapped in a
// WAV image in memory. The same mode always yields the same bytes.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/model/dictation_mode.h"

namespace nupo {

struct StartSoundSynthesizer {
    static constexpr std::uint32_t sampleRate = 44100;
    static constexpr double durationSeconds = 0.117;
    // 0.117 s at 44100 Hz, rounded to whole samples.
    static constexpr std::size_t sampleCount = static_cast<std::size_t>(durationSeconds * sampleRate + 0.5);
    static_assert(sampleCount == 5160);

    // A complete mono 16-bit PCM WAV file: 44 header bytes, then the samples.
    static std::vector<std::uint8_t> makeStartChimeWAV(DictationMode mode);

private:
    static std::vector<std::uint8_t> encodeWAV(std::span<const std::int16_t> samples,
                                               std::uint32_t sampleRate);
};

}  // namespace nupo
