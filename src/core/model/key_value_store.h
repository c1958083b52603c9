#pragma once
// A per-user store of one byte value per key that survives restarts (the settings live here).

#include <optional>
#include <string>
#include <string_view>

namespace nupo {

class KeyValueStore {
public:
    virtual ~KeyValueStore() = default;

    // The bytes stored under `key`, or nullopt when nothing is. Throws std::system_error when
    // the value exists but cannot be read, so that callers never mistake a read failure for an
    // empty store and write over the user's data.
    virtual std::optional<std::string> data(std::string_view key) const = 0;
    // Replaces the value under `key`. Throws std::system_error on failure (old value intact).
    virtual void setData(std::string_view key, std::string_view bytes) = 0;
    // Removes `key`; removing a missing key is not an error. Throws std::system_error.
    virtual void removeData(std::string_view key) = 0;
    // Moves the value under `from` to `to` (replacing what `to` held) without reading it, so
    // that a value that cannot be read can still be kept aside. Throws std::system_error,
    // also when `from` holds nothing.
    virtual void moveData(std::string_view from, std::string_view to) = 0;
};

}  // namespace nupo
