#include "core/model/dictation_mode.h"

#include <array>

namespace nupo {

namespace {
constexpr std::array<DictationMode, 2> kCases{DictationMode::normal, DictationMode::english};
}

std::string_view rawValue(DictationMode mode) noexcept {
    return mode == DictationMode::english ? "english" : "normal";
}

template <>
std::optional<DictationMode> fromRawValue<DictationMode>(std::string_view raw) noexcept {
    for (DictationMode mode : kCases) {
        if (rawValue(mode) == raw) return mode;
    }
    return std::nullopt;
}

template <>
std::span<const DictationMode> allCases<DictationMode>() noexcept {
    return kCases;
}

}  // namespace nupo
