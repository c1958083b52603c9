#include "core/model/key_vocabulary.h"

namespace nupo {

std::uint16_t keyCodeOf(ModifierKey key) noexcept {
    switch (key) {
        case ModifierKey::leftSuper: return key_code::leftCommand;
        case ModifierKey::rightSuper: return key_code::rightCommand;
        case ModifierKey::leftAlt: return key_code::option;
        case ModifierKey::rightAlt: return key_code::rightOption;
        case ModifierKey::leftCtrl: return key_code::control;
        case ModifierKey::rightCtrl: return key_code::function;
        case ModifierKey::leftShift: return key_code::shift;
        case ModifierKey::rightShift: return key_code::rightShift;
    }
    return key_code::unmapped;
}

std::uint64_t flagsOf(ModifierKey key) noexcept {
    using namespace modifier_flag;
    switch (key) {
        case ModifierKey::leftSuper: return command | leftCommand;
        case ModifierKey::rightSuper: return command | rightCommand;
        case ModifierKey::leftAlt: return option | leftOption;
        case ModifierKey::rightAlt: return option | rightOption;
        case ModifierKey::leftCtrl: return control;
        // Right Ctrl stands in for Fn and is never Control.
        case ModifierKey::rightCtrl: return function;
        case ModifierKey::leftShift:
        case ModifierKey::rightShift: return shift;
    }
    return 0;
}

std::vector<ModifierKey> modifierKeysFor(std::uint64_t flags) {
    using namespace modifier_flag;
    std::vector<ModifierKey> keys;
    if ((flags & control) != 0) keys.push_back(ModifierKey::leftCtrl);
    if ((flags & function) != 0) keys.push_back(ModifierKey::rightCtrl);
    if ((flags & shift) != 0) keys.push_back(ModifierKey::leftShift);
    const auto sided = [&](std::uint64_t flag, std::uint64_t left, std::uint64_t right, ModifierKey leftKey,
                           ModifierKey rightKey) {
        const bool anySide = (flags & (left | right)) != 0;
        if ((flags & left) != 0 || (!anySide && (flags & flag) != 0)) keys.push_back(leftKey);
        if ((flags & right) != 0) keys.push_back(rightKey);
    };
    sided(option, leftOption, rightOption, ModifierKey::leftAlt, ModifierKey::rightAlt);
    sided(command, leftCommand, rightCommand, ModifierKey::leftSuper, ModifierKey::rightSuper);
    return keys;
}

ModifierKey physicalKeyOf(TriggerKey trigger) noexcept {
    switch (trigger) {
        case TriggerKey::rightCommand: return ModifierKey::rightSuper;
        case TriggerKey::rightOption: return ModifierKey::rightAlt;
        case TriggerKey::functionKey: return ModifierKey::rightCtrl;
    }
    return ModifierKey::rightSuper;
}

}  // namespace nupo
