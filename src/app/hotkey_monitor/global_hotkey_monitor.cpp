#include "app/hotkey_monitor/global_hotkey_monitor.h"

#include <array>
#include <utility>

namespace nupo {

namespace {

// The order in which the session observers are registered.
constexpr std::array sessionNotifications{
    SessionNotification::willSleep,
    SessionNotification::screensDidSleep,
    SessionNotification::sessionDidResignActive,
    SessionNotification::didActivateApplication,
};

bool carriesKeyCode(DesktopEventType type) {
    return type == DesktopEventType::keyDown || type == DesktopEventType::keyUp ||
           type == DesktopEventType::flagsChanged;
}

}  // namespace

GlobalHotkeyMonitor::GlobalHotkeyMonitor(Executor& mainExecutor, DesktopEventSource& events,
                                         TriggerKey triggerKey, double minRecordingSeconds)
    : stateMachine_(minRecordingSeconds),
      triggerKey_(triggerKey),
      mainExecutor_(mainExecutor),
      events_(events),
      mainThread_(std::this_thread::get_id()),
      liveness_(this) {}

GlobalHotkeyMonitor::~GlobalHotkeyMonitor() {
    // Whatever is still in flight finds the monitor gone before the tokens unregister.
    liveness_.end();
    globalMonitor_.reset();
    localMonitor_.reset();
    workspaceObservers_.clear();
}

void GlobalHotkeyMonitor::start() {
    stop();
    globalMonitor_ = events_.addGlobalMonitor(hotkeyEventMask, eventHandler());
    localMonitor_ = events_.addLocalMonitor(hotkeyEventMask, eventHandler());
    workspaceObservers_.reserve(sessionNotifications.size());
    for (SessionNotification notification : sessionNotifications) {
        workspaceObservers_.push_back(events_.observe(notification, sessionHandler()));
    }
}

void GlobalHotkeyMonitor::stop() {
    globalMonitor_.reset();
    localMonitor_.reset();
    workspaceObservers_.clear();
    resetTrigger();
}

void GlobalHotkeyMonitor::update(TriggerKey triggerKey, double minRecordingSeconds) {
    if (triggerKey == triggerKey_ && minRecordingSeconds == stateMachine_.minRecordingSeconds()) {
        return;
    }
    triggerKey_ = triggerKey;
    isTriggerDown_ = false;
    stateMachine_ = HotkeyStateMachine(minRecordingSeconds);
}

void GlobalHotkeyMonitor::resetTrigger() {
    isTriggerDown_ = false;
    stateMachine_.reset();
}

bool GlobalHotkeyMonitor::hasNonShiftUnexpectedModifiers(std::uint64_t flags, TriggerKey triggerKey) {
    using namespace modifier_flag;
    switch (triggerKey) {
        case TriggerKey::rightCommand: return (flags & (control | option | leftCommand)) != 0;
        case TriggerKey::rightOption: return (flags & (control | command | leftOption)) != 0;
        case TriggerKey::functionKey: return (flags & (control | command | option)) != 0;
    }
    return false;
}

bool GlobalHotkeyMonitor::isTriggerHeld(std::uint64_t flags, TriggerKey triggerKey) {
    using namespace modifier_flag;
    switch (triggerKey) {
        case TriggerKey::rightCommand:
            // Without any side bit the event cannot tell the sides apart; the flag decides.
            if ((flags & (leftCommand | rightCommand)) == 0) return (flags & command) != 0;
            return (flags & rightCommand) != 0;
        case TriggerKey::rightOption:
            if ((flags & (leftOption | rightOption)) == 0) return (flags & option) != 0;
            return (flags & rightOption) != 0;
        case TriggerKey::functionKey: return (flags & function) != 0;
    }
    return false;
}

void GlobalHotkeyMonitor::intake(const LiveRef<GlobalHotkeyMonitor>& liveness,
                                 const std::shared_ptr<detail::ExecutorLifeline>& lifeline,
                                 std::thread::id mainThread, Work work) {
    if (std::this_thread::get_id() == mainThread) {
        if (GlobalHotkeyMonitor* alive = liveness.get()) work(*alive);
        return;
    }
    // The liveness token is only looked at on the main thread, where the monitor dies.
    lifeline->post([liveness, work = std::move(work)] {
        if (GlobalHotkeyMonitor* alive = liveness.get()) work(*alive);
    });
}

DesktopEventSource::EventHandler GlobalHotkeyMonitor::eventHandler() const {
    return [liveness = liveness_.ref(), lifeline = mainExecutor_.lifeline(),
            mainThread = mainThread_](const DesktopEvent& event) {
        const DesktopEventType type = event.type;
        // The platform defines no key code for mouse events.
        const std::uint16_t keyCode = carriesKeyCode(type) ? event.keyCode : 0;
        const std::uint64_t flags = event.modifierFlags;
        intake(liveness, lifeline, mainThread, [type, keyCode, flags](GlobalHotkeyMonitor& monitor) {
            monitor.processEvent(type, keyCode, flags);
        });
    };
}

std::function<void()> GlobalHotkeyMonitor::sessionHandler() const {
    // Observers run on the main thread already; the intake only guards a backend that does not.
    return [liveness = liveness_.ref(), lifeline = mainExecutor_.lifeline(), mainThread = mainThread_] {
        intake(liveness, lifeline, mainThread,
               [](GlobalHotkeyMonitor& monitor) { monitor.handleSystemSleepOrLock(); });
    };
}

void GlobalHotkeyMonitor::processEvent(DesktopEventType type, std::uint16_t keyCode, std::uint64_t flags) {
    switch (type) {
        case DesktopEventType::leftMouseDown:
        case DesktopEventType::rightMouseDown:
        case DesktopEventType::otherMouseDown:
            if (stateMachine_.isRecording()) {
                isTriggerDown_ = false;
                feed(hotkey_event::OtherKeyPressed{});
            }
            return;
        case DesktopEventType::keyDown:
            if (stateMachine_.isRecording()) {
                isTriggerDown_ = false;
                if (keyCode == key_code::escape) {
                    feed(hotkey_event::EscapePressed{});
                } else {
                    feed(hotkey_event::OtherKeyPressed{});
                }
            } else if (keyCode == key_code::escape) {
                // A copy: the owner may replace the callback or destroy the monitor from it.
                if (auto callback = onEscapeWhileIdle) callback();
            }
            return;
        case DesktopEventType::flagsChanged: processFlagsChanged(keyCode, flags); return;
        case DesktopEventType::keyUp: return;
    }
}

void GlobalHotkeyMonitor::processFlagsChanged(std::uint16_t keyCode, std::uint64_t flags) {
    const bool unexpected = hasNonShiftUnexpectedModifiers(flags, triggerKey_);
    if (stateMachine_.isRecording() && unexpected) {
        isTriggerDown_ = false;
        feed(hotkey_event::OtherKeyPressed{});
        return;
    }
    const bool triggerHeld = isTriggerHeld(flags, triggerKey_);
    const bool shift = (flags & modifier_flag::shift) != 0;

    if (keyCode == nupo::keyCode(triggerKey_)) {
        if (triggerHeld) {
            // A press in a password field still counts: the controller refuses it and says why,
            // where dropping it here would look like a key that does nothing.
            if (unexpected || isTriggerDown_) return;
            isTriggerDown_ = true;
            feed(hotkey_event::TriggerPressed{mainExecutor_.now(),
                                              shift ? DictationMode::english : DictationMode::normal});
        } else {
            if (!isTriggerDown_) return;
            isTriggerDown_ = false;
            feed(hotkey_event::TriggerReleased{mainExecutor_.now()});
        }
        return;
    }

    // The trigger's own release may have been lost; any later change without its bit ends it.
    if (isTriggerDown_ && !triggerHeld) {
        isTriggerDown_ = false;
        feed(hotkey_event::TriggerReleased{mainExecutor_.now()});
    } else if (stateMachine_.isRecording() && shift) {
        feed(hotkey_event::ShiftPressedWhileRecording{});
    }
}

void GlobalHotkeyMonitor::handleTriggerCommand(TriggerCommand command, DictationMode mode) {
    const bool press =
        command == TriggerCommand::press || (command == TriggerCommand::toggle && !isTriggerDown_);
    if (press) {
        if (isTriggerDown_) return;
        isTriggerDown_ = true;
        feed(hotkey_event::TriggerPressed{mainExecutor_.now(), mode});
    } else {
        if (!isTriggerDown_) return;
        isTriggerDown_ = false;
        feed(hotkey_event::TriggerReleased{mainExecutor_.now()});
    }
}

void GlobalHotkeyMonitor::handleSystemSleepOrLock() {
    isTriggerDown_ = false;
    if (!stateMachine_.isRecording()) {
        stateMachine_.reset();
        return;
    }
    feed(hotkey_event::FocusLost{});
}

void GlobalHotkeyMonitor::feed(const HotkeyEvent& event) {
    const HotkeyAction action = stateMachine_.handle(event);
    if (std::holds_alternative<hotkey_action::None>(action)) return;
    // Last thing done: the owner may reset, stop or even destroy the monitor from here, so the
    // callback runs from a copy that does not go with the monitor.
    if (auto callback = onAction) callback(action);
}

}  // namespace nupo
