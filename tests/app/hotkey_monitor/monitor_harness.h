#pragma once
// A started hotkey monitor on a fake desktop and virtual time, with what it reported.

#include <memory>
#include <ostream>
#include <utility>
#include <vector>

#include "app/hotkey_monitor/global_hotkey_monitor.h"
#include "core/async/manual_executor.h"
#include "platform/fake/fake_desktop_events.h"

namespace nupo {

// Readable failure messages.
namespace hotkey_action {
inline const char* modeName(DictationMode mode) {
    return mode == DictationMode::normal ? "normal" : "english";
}
inline const char* reasonName(CancelReason reason) {
    switch (reason) {
        case CancelReason::chordedShortcut: return "chordedShortcut";
        case CancelReason::focusLost: return "focusLost";
        case CancelReason::userCancelled: return "userCancelled";
        case CancelReason::tooShort: return "tooShort";
    }
    return "?";
}
inline void PrintTo(const None&, std::ostream* os) { *os << "none"; }
inline void PrintTo(const StartRecording& a, std::ostream* os) {
    *os << "startRecording(" << modeName(a.mode) << ")";
}
inline void PrintTo(const SwitchMode& a, std::ostream* os) {
    *os << "switchMode(" << modeName(a.mode) << ")";
}
inline void PrintTo(const FinishRecording& a, std::ostream* os) {
    *os << "finishRecording(" << modeName(a.mode) << ")";
}
inline void PrintTo(const CancelRecording& a, std::ostream* os) {
    *os << "cancelRecording(" << reasonName(a.reason) << ")";
}
}  // namespace hotkey_action

inline void PrintTo(TriggerKey key, std::ostream* os) { *os << rawValue(key); }

namespace testing_support {

using Actions = std::vector<HotkeyAction>;

inline const HotkeyAction startNormal = hotkey_action::StartRecording{DictationMode::normal};
inline const HotkeyAction startEnglish = hotkey_action::StartRecording{DictationMode::english};
inline const HotkeyAction switchToEnglish = hotkey_action::SwitchMode{DictationMode::english};
inline const HotkeyAction finishNormal = hotkey_action::FinishRecording{DictationMode::normal};
inline const HotkeyAction finishEnglish = hotkey_action::FinishRecording{DictationMode::english};
inline HotkeyAction cancelled(CancelReason reason) { return hotkey_action::CancelRecording{reason}; }

struct MonitorHarness {
    explicit MonitorHarness(TriggerKey trigger = TriggerKey::rightCommand, double minimum = 0.35) {
        monitor = std::make_unique<GlobalHotkeyMonitor>(executor, desktop, trigger, minimum);
        monitor->onAction = [this](const HotkeyAction& action) { actions.push_back(action); };
        monitor->onEscapeWhileIdle = [this] { ++escapesWhileIdle; };
        monitor->start();
    }

    // What was reported since the last call.
    Actions take() { return std::exchange(actions, {}); }

    // Declared first: they outlive the monitor.
    ManualExecutor executor;
    fake::FakeDesktopEventSource desktop;
    Actions actions;
    int escapesWhileIdle = 0;
    std::unique_ptr<GlobalHotkeyMonitor> monitor;
};

}  // namespace testing_support
}  // namespace nupo
