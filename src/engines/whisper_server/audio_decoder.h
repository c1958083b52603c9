#pragma once
// A recording decoded to what the whisper servers read: a WAV file in memory, 16 kHz, mono,
// 16-bit. GStreamer decodes whatever it has a decoder for (the recorder's M4A, WAV, Ogg…).
// Blocking: run it on a worker. Bounded: a decoder error, a broken file, a cancellation or the
// time limit ends it with an exception, never a hang.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "core/async/cancellation.h"
#include "core/model/instant.h"

namespace nupo {

struct AudioDecodeLimits {
    Duration timeLimit = std::chrono::seconds(20);
    // 16 kHz × 2 bytes: 32,000 bytes a second; this is an hour.
    std::size_t maxPcmBytes = std::size_t{32000} * 3600;
};

namespace audio_decoding {

inline constexpr std::uint32_t sampleRate = 16000;

// Throws WhisperError(audioUnreadable) with GStreamer's reason, or CancellationError.
std::vector<std::uint8_t> decodeToWav(const std::filesystem::path& file, const CancellationToken& token,
                                      const AudioDecodeLimits& limits = {});

// A 44-byte RIFF header for 16-bit mono PCM at `rate`, then the samples.
std::vector<std::uint8_t> wavFromPcm(std::span<const std::uint8_t> pcm, std::uint32_t rate = sampleRate);

}  // namespace audio_decoding

}  // namespace nupo
