#include "core/dictionary/file_fingerprint.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/io/digest.h"
#include "core/io/file_descriptor.h"
#include "core/io/system_error.h"

namespace nupo {

FileFingerprint FileSnapshot::fingerprint() const {
    return FileFingerprint{inode, modificationDate, size, sha256Hex(bytes)};
}

FileSnapshot readFileSnapshot(const std::filesystem::path& path) {
    io::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        throw io::errnoError(errno, "cannot open", path);
    }
    // Attributes of the open file, not of the path: a replace between the read and a second
    // lookup would otherwise pair new attributes with old bytes.
    struct stat info {};
    bool haveInfo = ::fstat(fd.get(), &info) == 0;

    FileSnapshot snapshot;
    if (haveInfo && S_ISREG(info.st_mode) && info.st_size > 0) {
        snapshot.bytes.reserve(static_cast<std::size_t>(info.st_size));
    }
    char buffer[64 * 1024];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw io::errnoError(errno, "cannot read", path);
        }
        if (n == 0) {
            break;
        }
        snapshot.bytes.append(buffer, static_cast<std::size_t>(n));
    }
    if (haveInfo) {
        snapshot.inode = static_cast<std::uint64_t>(info.st_ino);
        snapshot.size = static_cast<std::uint64_t>(info.st_size);
        snapshot.modificationDate = FileTime(std::chrono::seconds(info.st_mtim.tv_sec) +
                                             std::chrono::nanoseconds(info.st_mtim.tv_nsec));
    }
    return snapshot;
}

}  // namespace nupo
