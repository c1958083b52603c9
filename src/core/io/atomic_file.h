#pragma once
// Whole-file reads and crash-safe replacement. Every failure is a std::system_error carrying
// the OS error, with the path in its message.

#include <filesystem>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace nupo::io {

// The whole content of a file. Throws std::system_error (code() is the OS error, e.g.
// std::errc::no_such_file_or_directory for a missing file).
std::string readFile(const std::filesystem::path& path);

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
