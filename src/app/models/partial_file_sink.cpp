#include "app/models/partial_file_sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "core/async/cancellation.h"
#include "core/io/system_error.h"

namespace nupo {

namespace {

using io::throwErrno;

int openPartial(const std::filesystem::path& path) {
    // O_NONBLOCK: a FIFO in its place fails instead of waiting for a reader.
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0 && errno == ELOOP) {
        // Our own hidden name: whatever link sits there is not ours to write through.
        if (::unlink(path.c_str()) != 0) throwErrno(errno, "cannot replace", path);
        fd = ::open(path.c_str(), flags, 0600);
    }
    if (fd < 0) throwErrno(errno, "cannot open", path);
    return fd;
}

}  // namespace

PartialFileSink::PartialFileSink(std::filesystem::path path, std::uint64_t maximumBytes)
    : path_(std::move(path)), maximumBytes_(maximumBytes) {
    fd_ = io::FileDescriptor(openPartial(path_));
    struct stat info {};
    const int error = ::fstat(fd_.get(), &info) != 0 ? errno : (S_ISREG(info.st_mode) ? 0 : EINVAL);
    if (error != 0) {
        fd_.reset();
        throwErrno(error, "not a writable regular file:", path_);
    }
    existingBytes_ = size_ = static_cast<std::uint64_t>(info.st_size);
}

PartialFileSink::~PartialFileSink() { close(); }

std::uint64_t PartialFileSink::bodyOffset() const {
    std::lock_guard lock(mutex_);
    return bodyOffset_;
}

void PartialFileSink::begin(const HttpResponseHead& head) {
    std::lock_guard lock(mutex_);
    if (!fd_.isOpen()) throw CancellationError();
    if (head.bodyOffset > size_) {
        throw HttpDownloadError(HttpDownloadError::Kind::protocol,
                                "the body starts after the end of the file so far");
    }
    if (head.bodyOffset < size_) {
        // The server sent the whole file again (it ignored the Range): start over.
        if (::ftruncate(fd_.get(), static_cast<off_t>(head.bodyOffset)) != 0)
            throwErrno(errno, "cannot truncate", path_);
        size_ = head.bodyOffset;
    }
    bodyOffset_ = head.bodyOffset;
}

void PartialFileSink::write(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    if (!fd_.isOpen()) throw CancellationError();
    if (bytes.size() > maximumBytes_ || size_ > maximumBytes_ - bytes.size()) throw ModelTooLargeError();
    while (!bytes.empty()) {
        ssize_t written = ::pwrite(fd_.get(), bytes.data(), bytes.size(), static_cast<off_t>(size_));
        if (written < 0) {
            if (errno == EINTR) continue;
            throwErrno(errno, "cannot write", path_);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
        size_ += static_cast<std::uint64_t>(written);
    }
}

void PartialFileSink::close() noexcept {
    std::lock_guard lock(mutex_);
    fd_.reset();
}

}  // namespace nupo
