#pragma once
// Push-to-talk decisions from already interpreted key and system events. Reads no clock: every
// time it needs arrives inside an event.

#include <optional>
#include <variant>

#include "core/model/dictation_mode.h"
#include "core/model/instant.h"

namespace nupo {

namespace hotkey_event {

// The trigger key went down; `mode` is english when Shift was held at that moment.
struct TriggerPressed {
    Instant at;
    DictationMode mode = DictationMode::normal;
    bool operator==(const TriggerPressed&) const = default;
};
struct TriggerReleased {
    Instant at;
    bool operator==(const TriggerReleased&) const = default;
};
struct ShiftPressedWhileRecording {
    bool operator==(const ShiftPressedWhileRecording&) const = default;
};
// Another key or a mouse click: the trigger is part of a chord.
struct OtherKeyPressed {
    bool operator==(const OtherKeyPressed&) const = default;
};
// Another application became active, the session was switched out, or the machine slept.
struct FocusLost {
    bool operator==(const FocusLost&) const = default;
};
struct EscapePressed {
    bool operator==(const EscapePressed&) const = default;
};

}  // namespace hotkey_event

using HotkeyEvent = std::variant<hotkey_event::TriggerPressed, hotkey_event::TriggerReleased,
                                 hotkey_event::ShiftPressedWhileRecording, hotkey_event::OtherKeyPressed,
                                 hotkey_event::FocusLost, hotkey_event::EscapePressed>;

// Hashable as is: std::hash covers enumerations.
enum class CancelReason { chordedShortcut, focusLost, userCancelled, tooShort };

namespace hotkey_action {

struct StartRecording {
    DictationMode mode = DictationMode::normal;
    bool operator==(const StartRecording&) const = default;
};
// The running recording goes on in this mode.
struct SwitchMode {
    DictationMode mode = DictationMode::english;
    bool operator==(const SwitchMode&) const = default;
};
struct FinishRecording {
    DictationMode mode = DictationMode::normal;
    bool operator==(const FinishRecording&) const = default;
};
struct CancelRecording {
    CancelReason reason = CancelReason::userCancelled;
    bool operator==(const CancelRecording&) const = default;
};
// The event changes nothing.
struct None {
    bool operator==(const None&) const = default;
};

}  // namespace hotkey_action

// None comes first so that a default-constructed action does nothing.
using HotkeyAction =
    std::variant<hotkey_action::None, hotkey_action::StartRecording, hotkey_action::SwitchMode,
                 hotkey_action::FinishRecording, hotkey_action::CancelRecording>;

class HotkeyStateMachine {
public:
    explicit HotkeyStateMachine(double minRecordingSeconds) : minRecordingSeconds_(minRecordingSeconds) {}

    HotkeyAction handle(const HotkeyEvent& event);
    // Back to idle without an action.
    void reset();
    // Seconds since the start, never negative; nullopt while idle.
    std::optional<double> currentRecordingDuration(Instant at) const;

    bool isRecording() const { return isRecording_; }
    DictationMode currentMode() const { return currentMode_; }
    double minRecordingSeconds() const { return minRecordingSeconds_; }

private:
    HotkeyAction cancelWith(CancelReason reason);

    // Idle means: not recording, mode normal, no start time.
    bool isRecording_ = false;
    DictationMode currentMode_ = DictationMode::normal;
    std::optional<Instant> startedAt_;
    double minRecordingSeconds_;
};

}  // namespace nupo
