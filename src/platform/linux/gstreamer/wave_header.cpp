#include "platform/linux/gstreamer/wave_header.h"

#include <cstddef>
#include <cstring>

namespace nupo::gstreamer {

namespace {

bool tagAt(std::span<const std::uint8_t> bytes, std::size_t offset, const char (&tag)[5]) noexcept {
    return offset + 4 <= bytes.size() && std::memcmp(bytes.data() + offset, tag, 4) == 0;
}

std::uint32_t u32At(std::span<const std::uint8_t> bytes, std::size_t offset) noexcept {
    return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

std::uint16_t u16At(std::span<const std::uint8_t> bytes, std::size_t offset) noexcept {
    return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

}  // namespace

bool looksLikeWave(std::span<const std::uint8_t> bytes) noexcept {
    if (!tagAt(bytes, 0, "RIFF") || !tagAt(bytes, 8, "WAVE")) return false;
    bool hasFormat = false;
    std::size_t offset = 12;
    while (offset + 8 <= bytes.size()) {
        const std::uint32_t length = u32At(bytes, offset + 4);
        const std::size_t body = offset + 8;
        if (tagAt(bytes, offset, "fmt ")) {
            if (length < 16 || body + 16 > bytes.size()) return false;
            const std::uint16_t channels = u16At(bytes, body + 2);
            const std::uint32_t sampleRate = u32At(bytes, body + 4);
            const std::uint16_t bitsPerSample = u16At(bytes, body + 14);
            if (channels == 0 || sampleRate == 0 || bitsPerSample == 0) return false;
            hasFormat = true;
        } else if (tagAt(bytes, offset, "data")) {
            // Streamed files may give a data length past the end; wavparse copes with that.
            return hasFormat && body < bytes.size();
        }
        // Chunks are padded to an even length.
        const std::size_t next = body + static_cast<std::size_t>(length) + (length & 1u);
        if (next <= offset) return false;
        offset = next;
    }
    return false;
}

}  // namespace nupo::gstreamer
