#pragma once
// 16-bit mono PCM wrapped as a WAV image in memory.

#include <cstdint>
#include <span>
#include <vector>

namespace nupo {

// A 44-byte RIFF header for 16-bit little-endian mono PCM at `rate`, then the samples.
std::vector<std::uint8_t> wavFromPcm(std::span<const std::uint8_t> pcm, std::uint32_t rate);

}  // namespace nupo
