#pragma once
// A cheap look at a WAV image before GStreamer gets it: a RIFF/WAVE file whose format chunk
// describes some audio and comes before its data chunk. Whether the audio can really be
// decoded is for wavparse to say.

#include <cstdint>
#include <span>

namespace nupo::gstreamer {

bool looksLikeWave(std::span<const std::uint8_t> bytes) noexcept;

}  // namespace nupo::gstreamer
