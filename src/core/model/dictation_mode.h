#pragma once
// The kind of one dictation. `normal` is assumed wherever a mode is missing.

#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "core/model/raw_value.h"

namespace nupo {

enum class DictationMode { normal, english };

// "normal", "english".
std::string_view rawValue(DictationMode mode) noexcept;

template <>
std::optional<DictationMode> fromRawValue<DictationMode>(std::string_view raw) noexcept;
template <>
std::span<const DictationMode> allCases<DictationMode>() noexcept;

}  // namespace nupo

template <>
struct std::hash<nupo::DictationMode> {
    std::size_t operator()(nupo::DictationMode mode) const noexcept {
        return std::hash<int>{}(static_cast<int>(mode));
    }
};
