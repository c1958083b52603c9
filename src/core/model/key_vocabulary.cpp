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

ModifierKey physicalKeyOf(TriggerKey trigger) noexcept {
    switch (trigger) {
        case TriggerKey::rightCommand: return ModifierKey::rightSuper;
        case TriggerKey::rightOption: return ModifierKey::rightAlt;
        case TriggerKey::functionKey: return ModifierKey::rightCtrl;
    }
    return ModifierKey::rightSuper;
}

}  // namespace nupo
