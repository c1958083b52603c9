#pragma once
// Where a model download is written: the hidden partial file, appended to from its current
// size, or started over when the server sends the whole file again. Called from the download's
// thread; close() from the main thread stops every later write, so a transfer still ending in
// the background after a cancellation never touches the file again.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "app/ports/http_download.h"
#include "core/io/file_descriptor.h"

namespace nupo {

// The body grew past the most a model of that size can be.
class ModelTooLargeError : public std::runtime_error {
public:
    ModelTooLargeError() : std::runtime_error("the download is larger than the model can be") {}
};

class PartialFileSink final : public HttpDownloadSink {
public:
    // Opens `path` for writing (created 0600; a symbolic link in its place is replaced, never
    // followed). Throws std::system_error.
    PartialFileSink(std::filesystem::path path, std::uint64_t maximumBytes);
    PartialFileSink(const PartialFileSink&) = delete;
    PartialFileSink& operator=(const PartialFileSink&) = delete;
    ~PartialFileSink() override;

    // Bytes already in the file when it was opened: where a resumed download starts.
    std::uint64_t existingBytes() const noexcept { return existingBytes_; }
    // Where the current body started (after begin()).
    std::uint64_t bodyOffset() const;

    void begin(const HttpResponseHead& head) override;
    void write(std::string_view bytes) override;
    // Closes the file; later calls of begin() and write() throw CancellationError. Never fails.
    void close() noexcept;

private:
    mutable std::mutex mutex_;
    std::filesystem::path path_;
    std::uint64_t maximumBytes_;
    std::uint64_t existingBytes_ = 0;
    std::uint64_t size_ = 0;  // bytes in the file now
    std::uint64_t bodyOffset_ = 0;
    io::FileDescriptor fd_;
};

}  // namespace nupo
