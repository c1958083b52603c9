#pragma once
// Identity and content of a file at one moment, so edits made outside the program can be
// noticed without watching the file.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace nupo {

// Modification times keep the file system's nanoseconds: two saves within one second must
// still differ.
using FileTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

struct FileFingerprint {
    std::optional<std::uint64_t> inode;
    std::optional<FileTime> modificationDate;
    std::optional<std::uint64_t> size;
    // SHA-256 of the bytes, 64 lowercase hexadecimal digits.
    std::string contentSHA256;

    bool operator==(const FileFingerprint&) const = default;
};

// The bytes of a file together with the attributes of the very file they were read from.
struct FileSnapshot {
    std::string bytes;
    std::optional<std::uint64_t> inode;
    std::optional<FileTime> modificationDate;
    std::optional<std::uint64_t> size;

    FileFingerprint fingerprint() const;
};

// Reads the whole file (following symbolic links) as io::readFileWithInfo does: anything but a
// regular file of at most `maxBytes` is refused. Throws std::system_error naming the path.
FileSnapshot readFileSnapshot(const std::filesystem::path& path, std::size_t maxBytes);

}  // namespace nupo
