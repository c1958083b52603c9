#include "core/sound/pcm_wav.h"

#include <cstring>

namespace nupo {

namespace {

void putLittleEndian(std::uint8_t* out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

std::vector<std::uint8_t> wavFromPcm(std::span<const std::uint8_t> pcm, std::uint32_t rate) {
    std::vector<std::uint8_t> wav(44 + pcm.size());
    std::uint8_t* h = wav.data();
    const auto size = static_cast<std::uint32_t>(pcm.size());
    std::memcpy(h, "RIFF", 4);
    putLittleEndian(h + 4, 36 + size, 4);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    putLittleEndian(h + 16, 16, 4);
    putLittleEndian(h + 20, 1, 2);  // PCM
    putLittleEndian(h + 22, 1, 2);  // mono
    putLittleEndian(h + 24, rate, 4);
    putLittleEndian(h + 28, rate * 2, 4);  // bytes a second
    putLittleEndian(h + 32, 2, 2);         // bytes a frame
    putLittleEndian(h + 34, 16, 2);        // bits a sample
    std::memcpy(h + 36, "data", 4);
    putLittleEndian(h + 40, size, 4);
    if (!pcm.empty()) std::memcpy(h + 44, pcm.data(), pcm.size());
    return wav;
}

}  // namespace nupo
