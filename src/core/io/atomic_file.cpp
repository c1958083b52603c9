#include "core/io/atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/io/file_descriptor.h"
#include "core/io/system_error.h"

namespace nupo::io {

namespace fs = std::filesystem;

namespace {

fs::path folderOf(const fs::path& path) {
    fs::path parent = path.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

// Follows a chain of symbolic links to the path that is finally written; a dangling last link
// yields the path it names.
fs::path resolveLinks(const fs::path& path) {
    fs::path current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0) {
            if (errno == ENOENT) return current;
            throwErrno(errno, "cannot inspect", current);
        }
        if (!S_ISLNK(info.st_mode)) return current;
        std::string target(PATH_MAX, '\0');
        ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
        if (length < 0) throwErrno(errno, "cannot read link", current);
        if (static_cast<std::size_t>(length) >= target.size()) {
            throwErrno(ENAMETOOLONG, "cannot read link", current);
        }
        target.resize(static_cast<std::size_t>(length));
        fs::path next(target);
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    throwErrno(ELOOP, "cannot resolve", path);
}

void writeAll(int fd, std::string_view bytes, const fs::path& path) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            throwErrno(errno, "cannot write", path);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

class ReadRefusalCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "nupo.read"; }
    std::string message(int value) const override {
        switch (static_cast<ReadRefusal>(value)) {
            case ReadRefusal::notRegularFile: return "not a regular file";
            case ReadRefusal::tooLarge: return "file too large";
        }
        return "refused";
    }
};

std::string describeSize(std::size_t bytes) {
    constexpr std::size_t kib = 1024;
    constexpr std::size_t mib = kib * kib;
    if (bytes >= mib && bytes % mib == 0) return std::to_string(bytes / mib) + " MB";
    if (bytes >= kib && bytes % kib == 0) return std::to_string(bytes / kib) + " KB";
    return std::to_string(bytes) + " バイト";
}

std::string refusalMessage(ReadRefusal refusal, const fs::path& path, std::size_t maxBytes) {
    const std::string name = "「" + path.string() + "」";
    if (refusal == ReadRefusal::tooLarge) {
        return name + "は大きすぎるため読み込みません（上限 " + describeSize(maxBytes) + "）。";
    }
    return name + "は通常のファイルではない（名前付きパイプやデバイスなど）ため読み込みません。";
}

}  // namespace

const std::error_category& readRefusalCategory() noexcept {
    static const ReadRefusalCategory category;
    return category;
}

std::error_code make_error_code(ReadRefusal refusal) noexcept {
    return {static_cast<int>(refusal), readRefusalCategory()};
}

ReadRefusedError::ReadRefusedError(ReadRefusal refusal, const fs::path& path, std::size_t maxBytes)
    : std::system_error(make_error_code(refusal)), message_(refusalMessage(refusal, path, maxBytes)) {}

FileDescriptor openRegularFile(const fs::path& path, struct stat& info, bool followLinks) {
    // O_NONBLOCK: opening a named pipe with no writer would otherwise wait for one forever.
    FileDescriptor fd(
        ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (followLinks ? 0 : O_NOFOLLOW)));
    if (!fd.isOpen()) throwErrno(errno, "cannot open", path);
    if (::fstat(fd.get(), &info) != 0) throwErrno(errno, "cannot inspect", path);
    if (S_ISDIR(info.st_mode)) throwErrno(EISDIR, "cannot read", path);
    if (!S_ISREG(info.st_mode)) throw ReadRefusedError(ReadRefusal::notRegularFile, path, 0);
    // Reads of the file itself may wait as usual (a network file system may honour the flag).
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        throwErrno(errno, "cannot read", path);
    return fd;
}

FileContent readFileWithInfo(const fs::path& path, std::size_t maxBytes) {
    FileContent content;
    FileDescriptor fd = openRegularFile(path, content.info);
    const auto size = static_cast<std::uintmax_t>(std::max<off_t>(content.info.st_size, 0));
    if (size > maxBytes) throw ReadRefusedError(ReadRefusal::tooLarge, path, maxBytes);
    content.bytes.reserve(static_cast<std::size_t>(size));

    char buffer[65536];
    for (;;) {
        // One byte past the limit is enough to know that the file has grown beyond it.
        const std::size_t room = maxBytes - content.bytes.size();
        const std::size_t want = room < sizeof buffer ? room + 1 : sizeof buffer;
        ssize_t count = ::read(fd.get(), buffer, want);
        if (count < 0) {
            if (errno == EINTR) continue;
            throwErrno(errno, "cannot read", path);
        }
        if (count == 0) break;
        if (static_cast<std::size_t>(count) > room)
            throw ReadRefusedError(ReadRefusal::tooLarge, path, maxBytes);
        content.bytes.append(buffer, static_cast<std::size_t>(count));
    }
    return content;
}

std::string readFile(const fs::path& path, std::size_t maxBytes) {
    return std::move(readFileWithInfo(path, maxBytes).bytes);
}

void writeFileAtomically(const fs::path& path, std::string_view bytes, const AtomicWriteOptions& options) {
    const fs::path target = options.followSymlinks ? resolveLinks(path) : path;
    const fs::path folder = folderOf(target);

    mode_t mode = options.newFileMode & 07777;
    if (options.keepExistingPermissions) {
        // lstat: a link that is itself being replaced has no permissions worth keeping.
        struct stat info {};
        if (::lstat(target.c_str(), &info) == 0) {
            if (!S_ISLNK(info.st_mode)) mode = info.st_mode & 07777;
        } else if (errno != ENOENT) {
            throwErrno(errno, "cannot inspect", target);
        }
    }

    // A leading dot keeps the half-written file out of plain listings; the random suffix keeps
    // concurrent writers apart.
    std::string pattern = (folder / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
    int raw = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (raw < 0) throwErrno(errno, "cannot create a temporary file for", target);
    FileDescriptor fd(raw);
    const fs::path temporary(pattern);

    try {
        if (::fchmod(fd.get(), mode) != 0) throwErrno(errno, "cannot set permissions of", temporary);
        writeAll(fd.get(), bytes, temporary);
        if (::fsync(fd.get()) != 0) throwErrno(errno, "cannot flush", temporary);
        if (fd.close() != 0) throwErrno(errno, "cannot close", temporary);
        if (::rename(temporary.c_str(), target.c_str()) != 0) throwErrno(errno, "cannot replace", target);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    flushFolder(folder);
}

void flushFolder(const fs::path& folder) noexcept {
    // Some file systems cannot flush a folder; the rename has happened all the same, and failing
    // here would wrongly suggest that the old file is still there, so the result is not reported.
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.isOpen()) (void)::fsync(fd.get());
}

void renameDurably(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) throwErrno(errno, "cannot rename", from);
    flushFolder(folderOf(to));
}

void createDirectories(const fs::path& folder, mode_t mode) {
    if (folder.empty()) return;
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return;
        throwErrno(ENOTDIR, "cannot create folder", folder);
    }
    if (errno != ENOENT) throwErrno(errno, "cannot create folder", folder);

    fs::path parent = folder.parent_path();
    if (!parent.empty() && parent != folder) createDirectories(parent, mode);
    if (::mkdir(folder.c_str(), mode) == 0) {
        // mkdir applies the umask; the folder gets the mode the caller asked for.
        if (::chmod(folder.c_str(), mode) != 0) throwErrno(errno, "cannot set permissions of", folder);
        return;
    }
    if (errno != EEXIST) throwErrno(errno, "cannot create folder", folder);
    // Someone else created it meanwhile; it must be a folder.
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        throwErrno(ENOTDIR, "cannot create folder", folder);
    }
}

}  // namespace nupo::io
