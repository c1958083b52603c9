#pragma once
// Recordings the audio and engine tests make themselves (a tone as WAV, M4A the way the
// recorder writes it), what a WAV image says of itself, and a folder to keep them in.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace nupo::testing {

// `seconds` of a test tone as AAC in MP4 with the recorder's encoder (voaacenc); false when this machine
// lacks the encoder or the muxer.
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

// A WAV of a sine tone: 16-bit, at `rate`, `channels` channels.
std::vector<std::uint8_t> toneWav(double seconds, std::uint32_t rate = 44100, int channels = 2,
                                  double frequency = 440.0);
void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// A folder removed with everything in it when the object goes.
class TemporaryFolder {
public:
    TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace nupo::testing
