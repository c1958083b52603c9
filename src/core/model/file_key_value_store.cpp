#include "core/model/file_key_value_store.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "core/io/atomic_file.h"

namespace nupo {

namespace fs = std::filesystem;

namespace {

bool isPlainNameByte(unsigned char c) noexcept {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

void flushFolder(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

FileKeyValueStore::FileKeyValueStore(fs::path folder) : folder_(std::move(folder)) {}

std::string FileKeyValueStore::fileNameForKey(std::string_view key) {
    // '%' is always escaped, so a lone "%" cannot be the encoding of any other key.
    if (key.empty()) return "%";
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string name;
    name.reserve(key.size());
    for (std::size_t i = 0; i < key.size(); ++i) {
        auto c = static_cast<unsigned char>(key[i]);
        // A leading dot would allow "." and ".." and hide the file; the temporary files of
        // atomic writes also start with a dot and so never clash with a key.
        if (isPlainNameByte(c) && !(i == 0 && c == '.')) {
            name.push_back(static_cast<char>(c));
        } else {
            name.push_back('%');
            name.push_back(kHex[c >> 4]);
            name.push_back(kHex[c & 0x0F]);
        }
    }
    return name;
}

std::optional<std::string> FileKeyValueStore::data(std::string_view key) const {
    try {
        return io::readFile(folder_ / fileNameForKey(key), maxValueBytes);
    } catch (const std::system_error& error) {
        // Only a value that is not there is "no data". Any other failure (permissions, I/O,
        // a folder where the file should be) is thrown on, so that a caller does not go on as
        // if the store were empty and later write over the user's file.
        if (error.code() == std::errc::no_such_file_or_directory) return std::nullopt;
        throw;
    }
}

void FileKeyValueStore::setData(std::string_view key, std::string_view bytes) {
    io::createDirectories(folder_, 0700);
    io::AtomicWriteOptions options;
    options.newFileMode = 0600;
    io::writeFileAtomically(folder_ / fileNameForKey(key), bytes, options);
}

void FileKeyValueStore::removeData(std::string_view key) {
    fs::path file = folder_ / fileNameForKey(key);
    if (::unlink(file.c_str()) != 0) {
        if (errno == ENOENT) return;
        throw std::system_error(errno, std::generic_category(), "cannot remove \"" + file.string() + "\"");
    }
    flushFolder(folder_);
}

void FileKeyValueStore::moveData(std::string_view from, std::string_view to) {
    const fs::path source = folder_ / fileNameForKey(from);
    const fs::path target = folder_ / fileNameForKey(to);
    if (::rename(source.c_str(), target.c_str()) != 0) {
        throw std::system_error(errno, std::generic_category(),
                                "cannot move \"" + source.string() + "\" to \"" + target.string() + "\"");
    }
    flushFolder(folder_);
}

}  // namespace nupo
