#pragma once
// A recording read back as the speech servers take it: a WAV image in memory, 16 kHz, mono,
// 16-bit. The backend decodes whatever it has a decoder for (the recorder's M4A, WAV, Ogg…).
//
// Blocking, and safe from any thread: an engine calls it on a worker. Bounded: a decoder
// error, a broken file, a cancellation or the time limit ends it with an exception, never a
// hang.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "core/async/cancellation.h"
#include "core/model/instant.h"

namespace nupo {

struct AudioDecodeLimits {
    Duration timeLimit = std::chrono::seconds(20);
    // 16 kHz × 2 bytes: 32,000 bytes a second; this is an hour.
    std::size_t maxPcmBytes = std::size_t{32000} * 3600;
};

// what(): why the recording could not be read, a short phrase for the user.
class RecordingDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class RecordingDecoder {
public:
    static constexpr std::uint32_t sampleRate = 16000;

    virtual ~RecordingDecoder() = default;

    // Throws RecordingDecodeError, or CancellationError once `token` is cancelled.
    virtual std::vector<std::uint8_t> decodeToWav(const std::filesystem::path& file,
                                                  const CancellationToken& token,
                                                  const AudioDecodeLimits& limits) const = 0;
};

}  // namespace nupo
