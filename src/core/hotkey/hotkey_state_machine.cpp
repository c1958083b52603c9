#include "core/hotkey/hotkey_state_machine.h"

#include "core/model/overloaded.h"

namespace nupo {

HotkeyAction HotkeyStateMachine::handle(const HotkeyEvent& event) {
    using namespace hotkey_event;
    using namespace hotkey_action;

    return std::visit(
        Overloaded{
            [&](const TriggerPressed& pressed) -> HotkeyAction {
                // A repeated press keeps the first start time and mode.
                if (isRecording_) {
                    return None{};
                }
                isRecording_ = true;
                currentMode_ = pressed.mode;
                startedAt_ = pressed.at;
                return StartRecording{pressed.mode};
            },
            [&](const TriggerReleased& released) -> HotkeyAction {
                if (!isRecording_) {
                    return None{};
                }
                const Instant start = startedAt_.value_or(released.at);
                // Negative when the clock went backwards; that counts as too short.
                const double duration = secondsBetween(start, released.at);
                const DictationMode mode = currentMode_;
                reset();
                if (duration < minRecordingSeconds_) {
                    return CancelRecording{CancelReason::tooShort};
                }
                return FinishRecording{mode};
            },
            [&](const ShiftPressedWhileRecording&) -> HotkeyAction {
                // Only ever normal to english; a recording never switches back.
                if (!isRecording_ || currentMode_ == DictationMode::english) {
                    return None{};
                }
                currentMode_ = DictationMode::english;
                return SwitchMode{DictationMode::english};
            },
            [&](const OtherKeyPressed&) -> HotkeyAction { return cancelWith(CancelReason::chordedShortcut); },
            [&](const FocusLost&) -> HotkeyAction { return cancelWith(CancelReason::focusLost); },
            [&](const EscapePressed&) -> HotkeyAction { return cancelWith(CancelReason::userCancelled); },
        },
        event);
}

HotkeyAction HotkeyStateMachine::cancelWith(CancelReason reason) {
    if (!isRecording_) {
        return hotkey_action::None{};
    }
    reset();
    return hotkey_action::CancelRecording{reason};
}

void HotkeyStateMachine::reset() {
    isRecording_ = false;
    currentMode_ = DictationMode::normal;
    startedAt_.reset();
}

std::optional<double> HotkeyStateMachine::currentRecordingDuration(Instant at) const {
    if (!isRecording_ || !startedAt_) {
        return std::nullopt;
    }
    const double elapsed = secondsBetween(*startedAt_, at);
    return elapsed < 0 ? 0.0 : elapsed;
}

}  // namespace nupo
