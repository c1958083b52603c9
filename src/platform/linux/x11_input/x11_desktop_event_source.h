#pragma once
// The desktop's keys, mouse buttons and session changes on X11.
//
// Keys and buttons are XInput 2.2 raw events of every master device, selected on the root
// window: they arrive whichever window has the focus and even while another client holds a
// grab, and they never take anything away from the application. A reader thread with a
// connection of its own translates them (X11KeyTranslator, seeded from the keymap when it
// starts) and calls the monitors on that thread. Each event goes to one scope: to the local
// monitors while the active window (_NET_ACTIVE_WINDOW) belongs to this process (_NET_WM_PID),
// to the global ones otherwise, so a monitor of each kind sees every event exactly once.
//
// The same thread watches _NET_ACTIVE_WINDOW for didActivateApplication: the active window
// moving to another process (a window without _NET_WM_PID counts as an application of its own).
// willSleep, screensDidSleep and sessionDidResignActive come from logind and the screen saver
// over D-Bus (the program's SessionWatch). Observers run on the main executor.
//
// The reader thread runs while a monitor or an activation observer is registered, and the
// session watch is listened to while one of the other observers is (a watch of the source's
// own, when it was given none, lives only as long). Without a display, XInput
// 2.2 or a bus, registrations still succeed and their events simply never come.
//
// Create, register, unregister and destroy on the main thread; a monitor may also unregister
// from inside its own handler. Once a registration's token is reset its handler is no longer
// running and is not called again (a monitor handler must therefore not wait for the main
// thread).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/ports/desktop_events.h"
#include "core/async/executor.h"

namespace nupo {

class SessionWatch;

class X11DesktopEventSource final : public DesktopEventSource {
public:
    // `mainExecutor` outlives the source. An empty `displayName` means $DISPLAY.
    explicit X11DesktopEventSource(Executor& mainExecutor, std::string displayName = {});
    // The session notifications from `sessionWatch`, which it keeps (nullptr: as above).
    X11DesktopEventSource(Executor& mainExecutor, std::shared_ptr<SessionWatch> sessionWatch,
                          std::string displayName = {});
    X11DesktopEventSource(const X11DesktopEventSource&) = delete;
    X11DesktopEventSource& operator=(const X11DesktopEventSource&) = delete;
    // Stops and joins the threads; tokens that outlive the source unregister nothing.
    ~X11DesktopEventSource() override;

    Registration addGlobalMonitor(std::uint64_t mask, EventHandler handler) override;
    Registration addLocalMonitor(std::uint64_t mask, EventHandler handler) override;
    Registration observe(SessionNotification notification, std::function<void()> handler) override;

    // Whether the display has XInput 2.2 raw events: this desktop's "input monitoring".
    static bool hasRawInput(const std::string& displayName = {});

    // Whether the reader thread is reading events (false without a display or XInput 2.2) and
    // whether the session watch is listened to.
    bool isReading() const;
    bool isWatchingBuses() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace nupo
