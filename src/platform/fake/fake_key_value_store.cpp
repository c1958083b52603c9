#include "platform/fake/fake_key_value_store.h"

#include <utility>

namespace nupo::fake {

std::optional<std::string> FakeKeyValueStore::data(std::string_view key) const {
    throwIfFailing(Operation::read, key);
    auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

void FakeKeyValueStore::setData(std::string_view key, std::string_view bytes) {
    throwIfFailing(Operation::write, key);
    values_.insert_or_assign(std::string(key), std::string(bytes));
    effects_.push_back(store_effect::Write{std::string(key), std::string(bytes)});
}

void FakeKeyValueStore::removeData(std::string_view key) {
    throwIfFailing(Operation::remove, key);
    auto found = values_.find(key);
    if (found != values_.end()) values_.erase(found);
    effects_.push_back(store_effect::Removal{std::string(key)});
}

void FakeKeyValueStore::moveData(std::string_view from, std::string_view to) {
    throwIfFailing(Operation::move, from);
    auto found = values_.find(from);
    if (found == values_.end()) {
        throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory),
                                std::string(from));
    }
    std::string bytes = std::move(found->second);
    values_.erase(found);
    values_.insert_or_assign(std::string(to), std::move(bytes));
    effects_.push_back(store_effect::Move{std::string(from), std::string(to)});
}

void FakeKeyValueStore::fail(Operation operation, std::optional<std::string> key, std::error_code error) {
    failures_.push_back(Failure{operation, std::move(key), error});
}

void FakeKeyValueStore::clearFailures() { failures_.clear(); }

void FakeKeyValueStore::throwIfFailing(Operation operation, std::string_view key) const {
    for (const Failure& failure : failures_) {
        if (failure.operation == operation && (!failure.key || *failure.key == key)) {
            throw std::system_error(failure.error, std::string(key));
        }
    }
}

}  // namespace nupo::fake
