#pragma once
// A desktop whose keyboard, mouse and session a test drives. Events are delivered to the
// monitors whose mask covers their type, synchronously on the thread that posts them (any
// thread, as the platform may), to the global monitors or to the local ones. Session
// notifications go to their observers on the posting thread, which the test keeps on the main
// thread as the port promises.
//
// The person helpers keep track of which modifier keys are held and speak the logic's key
// vocabulary, as the X11 backend does: right Super is right Command (54, Command + right bit),
// right Alt is right Option (61), right Ctrl is the function key (63, the Function flag and
// never Control), left Ctrl is Control.
//
// Registrations may outlive the fake: their tokens then unregister nothing.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/ports/desktop_events.h"
#include "core/model/key_vocabulary.h"
#include "core/model/trigger_key.h"

namespace nupo::fake {

enum class MonitorScope { global, local };

// A live event monitor, in the order of registration.
struct MonitorRegistration {
    MonitorScope scope = MonitorScope::global;
    std::uint64_t mask = 0;
    bool operator==(const MonitorRegistration&) const = default;
};

// The modifier keys and what they mean belong to the program's key vocabulary.
using nupo::ModifierKey;

class FakeDesktopEventSource final : public DesktopEventSource {
public:
    FakeDesktopEventSource();
    ~FakeDesktopEventSource() override;
    FakeDesktopEventSource(const FakeDesktopEventSource&) = delete;
    FakeDesktopEventSource& operator=(const FakeDesktopEventSource&) = delete;

    // ---- DesktopEventSource -------------------------------------------------------------

    Registration addGlobalMonitor(std::uint64_t mask, EventHandler handler) override;
    Registration addLocalMonitor(std::uint64_t mask, EventHandler handler) override;
    Registration observe(SessionNotification notification, std::function<void()> handler) override;

    // ---- Raw posting --------------------------------------------------------------------

    // Calls every monitor of `scope` whose mask has the event's type; returns how many.
    std::size_t post(const DesktopEvent& event, MonitorScope scope = MonitorScope::global);
    // Calls every observer of `notification`; returns how many.
    std::size_t post(SessionNotification notification);

    // ---- As a person would --------------------------------------------------------------
    // Each posts to the scope chosen with deliverTo (global at first), with the flags of the
    // modifiers held after the change.

    void deliverTo(MonitorScope scope);
    // A modifier goes down or up: one flags-changed event with its key code. Pressing a held
    // key or releasing a free one still posts (as a lost event would look).
    void press(ModifierKey key);
    void release(ModifierKey key);
    void pressTrigger(TriggerKey trigger) { press(physicalKeyOf(trigger)); }
    void releaseTrigger(TriggerKey trigger) { release(physicalKeyOf(trigger)); }
    void pressShift() { press(ModifierKey::leftShift); }
    void releaseShift() { release(ModifierKey::leftShift); }
    // A key down and its key up (which monitors of the hotkey mask never see).
    void typeKey(std::uint16_t keyCode = key_code::v);
    void pressEscape() { typeKey(key_code::escape); }
    // A mouse button down: leftMouseDown, rightMouseDown or otherMouseDown.
    void click(DesktopEventType button = DesktopEventType::leftMouseDown);
    // Lets go of every modifier without posting anything.
    void forgetHeldKeys();
    // The modifier flags word of the keys held now.
    std::uint64_t heldFlags() const;

    // ---- Inspection ---------------------------------------------------------------------

    std::vector<MonitorRegistration> monitors() const;
    std::size_t monitorCount(MonitorScope scope) const;
    std::size_t observerCount(SessionNotification notification) const;
    // The notifications of the live observers, in the order they were registered.
    std::vector<SessionNotification> observedNotifications() const;
    // Live registrations of every kind.
    std::size_t registrationCount() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace nupo::fake
