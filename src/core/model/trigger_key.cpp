#include "core/model/trigger_key.h"

#include <array>

#include "core/model/key_vocabulary.h"

namespace nupo {

namespace {
constexpr std::array<TriggerKey, 3> kCases{TriggerKey::rightCommand, TriggerKey::rightOption,
                                           TriggerKey::functionKey};
}

std::string_view rawValue(TriggerKey key) noexcept {
    switch (key) {
        case TriggerKey::rightCommand: return "rightCommand";
        case TriggerKey::rightOption: return "rightOption";
        case TriggerKey::functionKey: return "functionKey";
    }
    return "rightCommand";
}

std::uint16_t keyCode(TriggerKey key) noexcept {
    switch (key) {
        case TriggerKey::rightCommand: return key_code::rightCommand;
        case TriggerKey::rightOption: return key_code::rightOption;
        case TriggerKey::functionKey: return key_code::function;
    }
    return key_code::rightCommand;
}

std::string_view displayName(TriggerKey key) noexcept {
    switch (key) {
        case TriggerKey::rightCommand: return "右 Super キー長押し（おすすめ）";
        case TriggerKey::rightOption: return "右 Alt キー長押し";
        case TriggerKey::functionKey: return "右 Ctrl キー長押し";
    }
    return "";
}

std::string_view shortName(TriggerKey key) noexcept {
    switch (key) {
        case TriggerKey::rightCommand: return "右 Super";
        case TriggerKey::rightOption: return "右 Alt";
        case TriggerKey::functionKey: return "右 Ctrl";
    }
    return "";
}

template <>
std::optional<TriggerKey> fromRawValue<TriggerKey>(std::string_view raw) noexcept {
    for (TriggerKey key : kCases) {
        if (rawValue(key) == raw) return key;
    }
    return std::nullopt;
}

template <>
std::span<const TriggerKey> allCases<TriggerKey>() noexcept {
    return kCases;
}

}  // namespace nupo
