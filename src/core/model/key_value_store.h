#pragma once
// A per-user store of one byte value per key that survives restarts (the settings live here).

#include <map>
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
};

// For tests and for running without a disk.
class InMemoryKeyValueStore final : public KeyValueStore {
public:
    std::optional<std::string> data(std::string_view key) const override;
    void setData(std::string_view key, std::string_view bytes) override;
    void removeData(std::string_view key) override;

    const std::map<std::string, std::string, std::less<>>& contents() const noexcept {
        return values_;
    }

private:
    std::map<std::string, std::string, std::less<>> values_;
};

}  // namespace nupo
