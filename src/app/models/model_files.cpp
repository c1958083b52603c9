#include "app/models/model_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <system_error>
#include <vector>

#include "core/io/atomic_file.h"
#include "core/io/digest.h"
#include "core/io/file_descriptor.h"
#include "core/io/system_error.h"

namespace nupo::model_files {

namespace fs = std::filesystem;

namespace {

using io::FileDescriptor;
using io::throwErrno;

struct Identity {
    std::uint64_t size = 0;
    std::uint64_t inode = 0;
    std::int64_t mtimeSeconds = 0;
    std::int64_t mtimeNanoseconds = 0;

    static Identity of(const struct stat& info) {
        return Identity{static_cast<std::uint64_t>(info.st_size), static_cast<std::uint64_t>(info.st_ino),
                        static_cast<std::int64_t>(info.st_mtim.tv_sec),
                        static_cast<std::int64_t>(info.st_mtim.tv_nsec)};
    }
    bool operator==(const Identity&) const = default;
};

std::string markerText(const std::string& sha1, const Identity& identity) {
    std::ostringstream out;
    out << "nupo-speech-model 1\n"
        << "sha1 " << sha1 << "\n"
        << "size " << identity.size << "\n"
        << "inode " << identity.inode << "\n"
        << "mtime " << identity.mtimeSeconds << " " << identity.mtimeNanoseconds << "\n";
    return out.str();
}

void writeMarker(const Paths& paths, const std::string& sha1, const Identity& identity) {
    io::writeFileAtomically(paths.marker, markerText(sha1, identity),
                            io::AtomicWriteOptions{0600, false, false});
}

std::string hashDescriptor(int fd, const fs::path& path, const CancellationToken& token) {
    Sha1 sha1;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        token.throwIfCancelled();
        ssize_t count = ::read(fd, buffer.data(), buffer.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            throwErrno(errno, "cannot read", path);
        }
        if (count == 0) break;
        sha1.update(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
    }
    return sha1.finishHex();
}

// Regular files only, and the open never waits: a named pipe put where a model belongs would
// hold its worker, and the quit that waits for it, for ever.
FileDescriptor openForReading(const fs::path& path, bool followLinks) {
    struct stat info {};
    return io::openRegularFile(path, info, followLinks);
}

Identity identityOf(int fd, const fs::path& path) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) throwErrno(errno, "cannot inspect", path);
    if (!S_ISREG(info.st_mode)) throwErrno(EINVAL, "not a regular file:", path);
    return Identity::of(info);
}

void unlinkIfPresent(const fs::path& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) throwErrno(errno, "cannot delete", path);
}

}  // namespace

Paths Paths::of(const fs::path& folder, const SpeechModelEntry& entry) {
    const std::string file = entry.fileName();
    return Paths{folder / file, folder / ("." + file + ".part"), folder / ("." + file + ".verified")};
}

bool isVerified(const Paths& paths, std::string_view sha1) noexcept {
    try {
        struct stat info {};
        if (::stat(paths.model.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
        struct stat markerInfo {};
        // A marker is a few lines; anything else is not ours.
        if (::lstat(paths.marker.c_str(), &markerInfo) != 0 || !S_ISREG(markerInfo.st_mode) ||
            markerInfo.st_size > 4096) {
            return false;
        }
        return io::readFile(paths.marker, 4096) == markerText(std::string(sha1), Identity::of(info));
    } catch (...) {
        return false;
    }
}

std::uint64_t partialSize(const Paths& paths) {
    struct stat info {};
    if (::lstat(paths.partial.c_str(), &info) != 0) {
        if (errno == ENOENT) return 0;
        throwErrno(errno, "cannot inspect", paths.partial);
    }
    if (!S_ISREG(info.st_mode)) return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

std::string hashFile(const fs::path& path, const CancellationToken& token) {
    FileDescriptor fd = openForReading(path, true);
    return hashDescriptor(fd.get(), path, token);
}

FinishOutcome finishDownload(const Paths& paths, const std::string& sha1, std::mutex& folderLock,
                             const CancellationToken& token) {
    FileDescriptor fd = openForReading(paths.partial, false);
    const std::string actual = hashDescriptor(fd.get(), paths.partial, token);
    if (actual == sha1 && ::fsync(fd.get()) != 0) throwErrno(errno, "cannot flush", paths.partial);

    std::lock_guard lock(folderLock);
    token.throwIfCancelled();
    if (actual != sha1) {
        unlinkIfPresent(paths.partial);
        return FinishOutcome::wrongChecksum;
    }
    // The marker describes the file that was hashed; a rename keeps inode and times.
    const Identity identity = identityOf(fd.get(), paths.partial);
    // A stale marker must never vouch for the new file, even for a moment.
    unlinkIfPresent(paths.marker);
    io::renameDurably(paths.partial, paths.model);
    writeMarker(paths, sha1, identity);
    return FinishOutcome::installed;
}

bool adoptExisting(const Paths& paths, const std::string& sha1, std::mutex& folderLock,
                   const CancellationToken& token) {
    FileDescriptor fd = openForReading(paths.model, true);
    const Identity before = identityOf(fd.get(), paths.model);
    const std::string actual = hashDescriptor(fd.get(), paths.model, token);
    if (actual != sha1) return false;

    std::lock_guard lock(folderLock);
    token.throwIfCancelled();
    // Changed while being read, or replaced meanwhile: not the file that matched.
    struct stat now {};
    if (identityOf(fd.get(), paths.model) != before || ::stat(paths.model.c_str(), &now) != 0 ||
        Identity::of(now) != before) {
        return false;
    }
    writeMarker(paths, sha1, before);
    return true;
}

void removeAll(const Paths& paths, std::mutex& folderLock) {
    std::lock_guard lock(folderLock);
    // The marker first: a model left behind by a failure is then no longer taken as installed.
    unlinkIfPresent(paths.marker);
    unlinkIfPresent(paths.model);
    unlinkIfPresent(paths.partial);
}

void removePartial(const Paths& paths) { unlinkIfPresent(paths.partial); }

}  // namespace nupo::model_files
