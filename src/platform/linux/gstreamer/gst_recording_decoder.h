#pragma once
// The recording decoder over GStreamer. The recorder's own formats get a pipeline of just the
// elements they need (wavparse for WAV; qtdemux, aacparse and faad for its M4A), so that a
// dictation never loads the libav plugin and the hundred libraries behind it; anything else
// goes through decodebin. Each call builds its own pipeline and tears it down before it
// returns.

#include "app/ports/recording_decoder.h"

namespace nupo {

class GstRecordingDecoder final : public RecordingDecoder {
public:
    std::vector<std::uint8_t> decodeToWav(const std::filesystem::path& file, const CancellationToken& token,
                                          const AudioDecodeLimits& limits) const override;
};

}  // namespace nupo
