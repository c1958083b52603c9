#pragma once
// Recordings for the whisper tests, made here: M4A the way the recorder writes it.

#include <filesystem>

namespace nupo::testing {

// `seconds` of a test tone as AAC in MP4, made with GStreamer; false when this machine lacks
// the encoder or the muxer.
bool makeM4a(const std::filesystem::path& path, double seconds);

// The sample rate, channel count and number of samples of a 16-bit PCM WAV image; all 0
// when the header is not one.
struct WavFacts {
    unsigned rate = 0;
    unsigned channels = 0;
    unsigned bits = 0;
    std::size_t samples = 0;
};
WavFacts wavFacts(const std::string& bytes);

}  // namespace nupo::testing
