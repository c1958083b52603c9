#pragma once
// Watches the keyboard, the mouse and the session of the whole desktop, recognises the trigger
// key by its key code and modifier bits, and feeds what it sees to the hotkey state machine.
// Every action other than none goes to onAction; Escape while idle goes to onEscapeWhileIdle.
//
// Lives on the main thread: it is created, started, stopped, updated and destroyed there, and
// its callbacks run there. Events that arrive on other threads are moved to the main executor
// first; they hold the monitor weakly, so one still in flight when the monitor goes does
// nothing. The executor and the event source outlive the monitor (its
// destructor unregisters through the tokens).

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "app/ports/desktop_events.h"
#include "app/ports/registration.h"
#include "core/async/executor.h"
#include "core/async/liveness.h"
#include "core/hotkey/hotkey_state_machine.h"
#include "core/hotkey/trigger_command.h"
#include "core/model/trigger_key.h"

namespace nupo {

class GlobalHotkeyMonitor {
public:
    // Does not start listening.
    GlobalHotkeyMonitor(Executor& mainExecutor, DesktopEventSource& events, TriggerKey triggerKey,
                        double minRecordingSeconds);
    GlobalHotkeyMonitor(const GlobalHotkeyMonitor&) = delete;
    GlobalHotkeyMonitor& operator=(const GlobalHotkeyMonitor&) = delete;
    ~GlobalHotkeyMonitor();

    std::function<void(const HotkeyAction&)> onAction;
    std::function<void()> onEscapeWhileIdle;

    // Registers both event monitors and the session observers; a second call restarts cleanly.
    void start();
    // Unregisters everything and resets the trigger state; the callbacks stay.
    void stop();
    // New settings. Equal values change nothing; otherwise a recording in progress is
    // forgotten without an action.
    void update(TriggerKey triggerKey, double minRecordingSeconds);

    // The owner ends a recording on its own: trigger up, machine idle, no action reported.
    void resetTrigger();
    // The trigger driven from outside the keyboard (`nupo2 --trigger`), whether or not the
    // monitor is listening: a press acts as the key going down in `mode`, a release as it coming
    // up; a press while the trigger is down and a release while it is up change nothing.
    void handleTriggerCommand(TriggerCommand command, DictationMode mode);

    bool isTriggerDown() const { return isTriggerDown_; }
    void setTriggerDown(bool down) { isTriggerDown_ = down; }
    HotkeyStateMachine& stateMachine() { return stateMachine_; }
    const HotkeyStateMachine& stateMachine() const { return stateMachine_; }
    TriggerKey triggerKey() const { return triggerKey_; }
    bool isListening() const { return globalMonitor_.active(); }

    // Whether `flags` carries a modifier that makes the trigger part of a chord (Shift never
    // does).
    static bool hasNonShiftUnexpectedModifiers(std::uint64_t flags, TriggerKey triggerKey);
    // Whether the trigger's modifier bit is set in `flags`: its side bit, or the device-independent
    // flag when the event carries no side bit of that modifier.
    static bool isTriggerHeld(std::uint64_t flags, TriggerKey triggerKey);

private:
    // What callbacks hold: it goes with the monitor, and is only looked at on the main thread.

    using Work = std::function<void(GlobalHotkeyMonitor&)>;
    // Runs `work` on the monitor on the main thread: at once when already there, else posted;
    // nothing when the monitor has gone.
    static void intake(const LiveRef<GlobalHotkeyMonitor>& liveness,
                       const std::shared_ptr<detail::ExecutorLifeline>& lifeline, std::thread::id mainThread,
                       Work work);
    DesktopEventSource::EventHandler eventHandler() const;
    std::function<void()> sessionHandler() const;
    void processEvent(DesktopEventType type, std::uint16_t keyCode, std::uint64_t flags);
    void processFlagsChanged(std::uint16_t keyCode, std::uint64_t flags);
    void handleSystemSleepOrLock();
    void feed(const HotkeyEvent& event);

    // Inactive tokens while not listening.
    Registration globalMonitor_;
    Registration localMonitor_;
    std::vector<Registration> workspaceObservers_;
    HotkeyStateMachine stateMachine_;
    TriggerKey triggerKey_;
    bool isTriggerDown_ = false;

    Executor& mainExecutor_;
    DesktopEventSource& events_;
    std::thread::id mainThread_;
    Liveness<GlobalHotkeyMonitor> liveness_;
};

}  // namespace nupo
