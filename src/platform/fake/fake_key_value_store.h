#pragma once
// A key-value store in memory. Records every change it applied, in order, and fails on request:
// reads, writes or removals of one key or of every key throw std::system_error with the error
// the test chose, until the failure is cleared. A failed operation changes nothing and is not
// recorded.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "core/model/key_value_store.h"

namespace nupo::fake {

namespace store_effect {

struct Write {
    std::string key;
    std::string bytes;
    bool operator==(const Write&) const = default;
};
struct Removal {
    std::string key;
    bool operator==(const Removal&) const = default;
};
struct Move {
    std::string from;
    std::string to;
    bool operator==(const Move&) const = default;
};

}  // namespace store_effect

using StoreEffect = std::variant<store_effect::Write, store_effect::Removal, store_effect::Move>;

class FakeKeyValueStore final : public KeyValueStore {
public:
    enum class Operation { read, write, remove, move };

    std::optional<std::string> data(std::string_view key) const override;
    void setData(std::string_view key, std::string_view bytes) override;
    // Removing a missing key succeeds and is recorded like any other removal.
    void removeData(std::string_view key) override;
    // Fails with no_such_file_or_directory when `from` holds nothing; a read failure set on
    // `from` does not stop a move.
    void moveData(std::string_view from, std::string_view to) override;

    // From now on `operation` on `key` (nullopt: on every key) throws `error`.
    void fail(Operation operation, std::optional<std::string> key = std::nullopt,
              std::error_code error = std::make_error_code(std::errc::io_error));
    void clearFailures();

    const std::map<std::string, std::string, std::less<>>& contents() const noexcept { return values_; }
    const std::vector<StoreEffect>& effects() const noexcept { return effects_; }

private:
    struct Failure {
        Operation operation;
        std::optional<std::string> key;
        std::error_code error;
    };

    void throwIfFailing(Operation operation, std::string_view key) const;

    std::map<std::string, std::string, std::less<>> values_;
    std::vector<StoreEffect> effects_;
    std::vector<Failure> failures_;
};

}  // namespace nupo::fake
