#pragma once
// The durable per-user store: one file per key in one folder, each replaced atomically.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/key_value_store.h"

namespace nupo {

class FileKeyValueStore final : public KeyValueStore {
public:
    // Files live directly in `folder`, which is created (mode 0700, with missing parents) on
    // the first write. Files are written with mode 0600.
    explicit FileKeyValueStore(std::filesystem::path folder);

    // The file name a key is stored under: bytes outside [A-Za-z0-9._-] and a leading '.'
    // become %XX, and the empty key is "%". Distinct keys give distinct names, and no key can
    // name anything outside the folder. A name over the file system's limit (255 bytes) makes
    // reads and writes of that key throw std::system_error.
    static std::string fileNameForKey(std::string_view key);

    // The settings documents take a few KB. A value beyond this, or one that is not a regular
    // file (a named pipe would block the read for ever), is refused by data() with
    // io::ReadRefusedError.
    static constexpr std::size_t maxValueBytes = 1024 * 1024;

    std::optional<std::string> data(std::string_view key) const override;
    void setData(std::string_view key, std::string_view bytes) override;
    void removeData(std::string_view key) override;
    void moveData(std::string_view from, std::string_view to) override;

    const std::filesystem::path& folder() const noexcept { return folder_; }

private:
    std::filesystem::path folder_;
};

}  // namespace nupo
