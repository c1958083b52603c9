#include "core/model/key_value_store.h"

namespace nupo {

std::optional<std::string> InMemoryKeyValueStore::data(std::string_view key) const {
    auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

void InMemoryKeyValueStore::setData(std::string_view key, std::string_view bytes) {
    values_.insert_or_assign(std::string(key), std::string(bytes));
}

void InMemoryKeyValueStore::removeData(std::string_view key) {
    auto found = values_.find(key);
    if (found != values_.end()) values_.erase(found);
}

}  // namespace nupo
