#include "core/model/language_preset.h"

#include <array>

namespace nupo {

namespace {
constexpr std::array<LanguagePreset, 2> kCases{LanguagePreset::japanese, LanguagePreset::english};
}

std::string_view rawValue(LanguagePreset preset) noexcept {
    return preset == LanguagePreset::english ? "english" : "japanese";
}

std::string_view displayName(LanguagePreset preset) noexcept {
    return preset == LanguagePreset::english ? "英語" : "日本語（おすすめ）";
}

std::string_view localeIdentifier(LanguagePreset preset) noexcept {
    return preset == LanguagePreset::english ? "en-US" : "ja-JP";
}

template <>
std::optional<LanguagePreset> fromRawValue<LanguagePreset>(std::string_view raw) noexcept {
    for (LanguagePreset preset : kCases) {
        if (rawValue(preset) == raw) return preset;
    }
    return std::nullopt;
}

template <>
std::span<const LanguagePreset> allCases<LanguagePreset>() noexcept {
    return kCases;
}

}  // namespace nupo
