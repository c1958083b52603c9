#pragma once
// The language the user speaks.

#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "core/model/raw_value.h"

namespace nupo {

enum class LanguagePreset { japanese, english };

// "japanese", "english"; also the identifier.
std::string_view rawValue(LanguagePreset preset) noexcept;
inline std::string_view id(LanguagePreset preset) noexcept { return rawValue(preset); }
std::string_view displayName(LanguagePreset preset) noexcept;
// Locale handed to the speech recogniser: "ja-JP", "en-US".
std::string_view localeIdentifier(LanguagePreset preset) noexcept;

template <>
std::optional<LanguagePreset> fromRawValue<LanguagePreset>(std::string_view raw) noexcept;
template <>
std::span<const LanguagePreset> allCases<LanguagePreset>() noexcept;

}  // namespace nupo

template <>
struct std::hash<nupo::LanguagePreset> {
    std::size_t operator()(nupo::LanguagePreset preset) const noexcept {
        return std::hash<int>{}(static_cast<int>(preset));
    }
};
