#include "core/dictionary/file_fingerprint.h"

#include <stdexcept>
#include <utility>

#include <openssl/evp.h>

#include "core/io/atomic_file.h"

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
