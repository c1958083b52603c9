#include "core/dictionary/file_fingerprint.h"

#include <utility>

#include "core/io/atomic_file.h"
#include "core/io/digest.h"

namespace nupo {

FileFingerprint FileSnapshot::fingerprint() const {
    return FileFingerprint{inode, modificationDate, size, sha256Hex(bytes)};
}

FileSnapshot readFileSnapshot(const std::filesystem::path& path, std::size_t maxBytes) {
    io::FileContent content = io::readFileWithInfo(path, maxBytes);
    FileSnapshot snapshot;
    snapshot.bytes = std::move(content.bytes);
    const struct stat& info = content.info;
    snapshot.inode = static_cast<std::uint64_t>(info.st_ino);
    snapshot.size = static_cast<std::uint64_t>(info.st_size);
    snapshot.modificationDate =
        FileTime(std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec));
    return snapshot;
}

}  // namespace nupo
