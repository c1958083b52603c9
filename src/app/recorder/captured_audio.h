#pragma once
// A finished recording: the file, still on disk and now the caller's, and its whole contents,
// kept so that a failed dictation can be retried.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace nupo {

struct CapturedAudio {
    std::filesystem::path fileURL;
    std::vector<std::uint8_t> data;

    bool operator==(const CapturedAudio&) const = default;
};

}  // namespace nupo
