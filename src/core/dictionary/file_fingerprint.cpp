#include "core/dictionary/file_fingerprint.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include <openssl/evp.h>

namespace nupo {

namespace {

// Fetched once: an implicit fetch on every call costs a provider lookup under a global lock.
const EVP_MD* sha256Digest() {
    static const EVP_MD* const digest = [] {
        EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        if (md == nullptr) {
            throw std::runtime_error("SHA-256 is not available from libcrypto");
        }
        return md;
    }();
    return digest;
}

std::system_error errnoError(int error, std::string_view action, const std::filesystem::path& path) {
    std::string message;
    message.append(action).append(" \"").append(path.string()).append("\"");
    return std::system_error(error, std::generic_category(), message);
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

std::string sha256Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, sha256Digest(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 0x0F]);
    }
    return out;
}

FileFingerprint FileSnapshot::fingerprint() const {
    return FileFingerprint{inode, modificationDate, size, sha256Hex(bytes)};
}

FileSnapshot readFileSnapshot(const std::filesystem::path& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        throw errnoError(errno, "cannot open", path);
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
            throw errnoError(errno, "cannot read", path);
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
