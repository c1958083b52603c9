#pragma once
// Text raw values of the stored enumerations. Each enumeration's header declares its
// specialisations; a type without them fails at link time.
//
//   auto key = fromRawValue<TriggerKey>("rightOption");   // std::optional<TriggerKey>
//   for (TriggerKey k : allCases<TriggerKey>()) ...

#include <optional>
#include <span>
#include <string_view>

namespace nupo {

// Exactly one of the case names, byte for byte; anything else (other letter case, spaces,
// empty text) yields nullopt.
template <class T>
std::optional<T> fromRawValue(std::string_view raw) noexcept;

// Every case in declaration order.
template <class T>
std::span<const T> allCases() noexcept;

}  // namespace nupo
