#pragma once
// Whole-file reads and crash-safe replacement. Every failure is a std::system_error carrying
// the OS error, with the path in its message.

#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

#include <sys/stat.h>
#include <sys/types.h>

#include "core/io/file_descriptor.h"

namespace nupo::io {

// Why a read was refused before the content was taken.
enum class ReadRefusal {
    notRegularFile = 1,  // a named pipe, a device, a socket: reading could block or never end
    tooLarge,
};
const std::error_category& readRefusalCategory() noexcept;
std::error_code make_error_code(ReadRefusal refusal) noexcept;

// A refused read; what() is a sentence for the user naming the file (and the limit).
class ReadRefusedError : public std::system_error {
public:
    ReadRefusedError(ReadRefusal refusal, const std::filesystem::path& path, std::size_t maxBytes);
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

inline constexpr std::size_t noSizeLimit = std::numeric_limits<std::size_t>::max();

struct FileContent {
    std::string bytes;
    // Attributes of the very file the bytes came from (not of a later lookup of the path).
    struct stat info {};
};

// Opens a regular file for reading; `info` gets its attributes. The open never waits: anything
// but a regular file is refused with ReadRefusedError (ReadRefusal::notRegularFile), a folder
// with std::errc::is_a_directory, other failures with the OS error. A symbolic link in the last
// component is followed unless `followLinks` is false (then it fails with ELOOP).
FileDescriptor openRegularFile(const std::filesystem::path& path, struct stat& info, bool followLinks = true);

// The whole content of a regular file (symbolic links are followed). The open never blocks: a
// named pipe or a device is refused (ReadRefusedError, ReadRefusal::notRegularFile) and so is
// a file over `maxBytes` (ReadRefusal::tooLarge), even one that grows while it is read. Other
// failures throw std::system_error with the OS error (e.g. std::errc::no_such_file_or_directory
// for a missing file, std::errc::is_a_directory for a folder).
FileContent readFileWithInfo(const std::filesystem::path& path, std::size_t maxBytes);
std::string readFile(const std::filesystem::path& path, std::size_t maxBytes = noSizeLimit);

struct AtomicWriteOptions {
    // Permission bits of a newly created file (the umask is not applied).
    mode_t newFileMode = 0600;
    // When replacing an existing file, keep its permission bits instead of newFileMode.
    bool keepExistingPermissions = true;
    // When the path is a symbolic link, replace the file it points to (created if dangling)
    // and keep the link; otherwise the link itself is replaced by a regular file.
    bool followSymlinks = true;
};

// Replaces `path` with `bytes` so that a reader sees either the old or the new content, never a
// mix, even across a crash: the bytes go to a temporary file in the target's folder, are
// flushed to disk, and the temporary file is renamed over the target, after which the folder is
// flushed. On failure the temporary file is removed, the old file is untouched, and
// std::system_error is thrown. The folder must exist.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         const AtomicWriteOptions& options = {});

// Makes the renames already done in `folder` survive a crash. Never fails: a file system that
// cannot flush a folder has done the rename all the same.
void flushFolder(const std::filesystem::path& folder) noexcept;

// Renames `from` (a file already flushed by its writer) to `to` and flushes the folder of `to`,
// so the new name survives a crash. Throws std::system_error.
void renameDurably(const std::filesystem::path& from, const std::filesystem::path& to);

// Creates `folder` and any missing parents with `mode`; existing folders are left as they are.
// Throws std::system_error (e.g. when a component is a regular file).
void createDirectories(const std::filesystem::path& folder, mode_t mode = 0700);

}  // namespace nupo::io

template <>
struct std::is_error_code_enum<nupo::io::ReadRefusal> : std::true_type {};
