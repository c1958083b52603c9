#pragma once
// The files of one model in the models folder and the blocking work on them (run on a worker):
//   ggml-<name>.bin             the model, only ever put there by a rename
//   .ggml-<name>.bin.part       the download so far, resumed from its size
//   .ggml-<name>.bin.verified   written after the model's SHA-1 matched: checksum, size, inode
//                               and modification time of the file that matched
// A model counts as installed only while the file still is the one that matched, so a file of
// that name put there (or changed) by anything else is not taken for a model until it has been
// checked.
//
// Steps that change the folder take the manager's folder lock and check the cancellation token
// under it: once a caller has cancelled and then taken the lock itself, no cancelled step
// renames or deletes anything any more.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "app/models/speech_model_catalogue.h"
#include "core/async/cancellation.h"

namespace nupo::model_files {

struct Paths {
    std::filesystem::path model;
    std::filesystem::path partial;
    std::filesystem::path marker;

    static Paths of(const std::filesystem::path& folder, const SpeechModelEntry& entry);
};

// The model file is there and is still the file whose SHA-1 was `sha1`. Never throws.
bool isVerified(const Paths& paths, std::string_view sha1) noexcept;

// Size of the partial download, 0 when there is none.
std::uint64_t partialSize(const Paths& paths);

// SHA-1 of a whole file, read in large blocks; CancellationError between blocks.
std::string hashFile(const std::filesystem::path& path, const CancellationToken& token);

enum class FinishOutcome { installed, wrongChecksum };

// Checks the finished partial download against `sha1`. When it matches: flushed, renamed into
// place, the folder flushed, the marker written. When it does not, the partial file is deleted.
// Throws std::system_error, CancellationError.
FinishOutcome finishDownload(const Paths& paths, const std::string& sha1, std::mutex& folderLock,
                             const CancellationToken& token);

// A model file without a valid marker (copied in by hand, or its marker lost) is checked and,
// when it matches, marked. Returns whether it is installed now. Throws std::system_error,
// CancellationError.
bool adoptExisting(const Paths& paths, const std::string& sha1, std::mutex& folderLock,
                   const CancellationToken& token);

// Deletes the model, its marker and its partial download; missing files are fine. Throws
// std::system_error for the first file that cannot be deleted.
void removeAll(const Paths& paths, std::mutex& folderLock);

// Deletes the partial download when there is one. Throws std::system_error.
void removePartial(const Paths& paths);

}  // namespace nupo::model_files
