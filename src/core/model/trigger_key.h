#pragma once
// The key that is held to dictate.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "core/model/raw_value.h"

namespace nupo {

// The names keep the shared key vocabulary; the keys are right Super, right Alt and right Ctrl.
enum class TriggerKey { rightCommand, rightOption, functionKey };

// "rightCommand", "rightOption", "functionKey"; also the identifier.
std::string_view rawValue(TriggerKey key) noexcept;
inline std::string_view id(TriggerKey key) noexcept { return rawValue(key); }
// Virtual key code compared with the key code of modifier-change events.
std::uint16_t keyCode(TriggerKey key) noexcept;
// Long label for pickers.
std::string_view displayName(TriggerKey key) noexcept;
// Compact label for the status menu's instruction lines.
std::string_view shortName(TriggerKey key) noexcept;

template <>
std::optional<TriggerKey> fromRawValue<TriggerKey>(std::string_view raw) noexcept;
template <>
std::span<const TriggerKey> allCases<TriggerKey>() noexcept;

}  // namespace nupo

template <>
struct std::hash<nupo::TriggerKey> {
    std::size_t operator()(nupo::TriggerKey key) const noexcept {
        return std::hash<int>{}(static_cast<int>(key));
    }
};
