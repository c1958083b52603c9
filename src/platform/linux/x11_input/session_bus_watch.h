#pragma once
// The session notifications that come over D-Bus: logind's PrepareForSleep(true) on the system
// bus (the machine is going to sleep), the screen saver's ActiveChanged(true) on the session bus
// (org.freedesktop.ScreenSaver, and those of GNOME, MATE, Cinnamon and Xfce under their own
// names: the screens went dark), and logind's
// Lock of our session or its Active property turning false (locked, or another user switched
// in). Only signals from the current owner of the service's name count.
//
// Runs a GLib main loop on a thread of its own, with connections of its own; `notify` is called
// on that thread. A bus that cannot be reached is left out: its notifications never come.

#include <functional>
#include <memory>

#include "app/ports/desktop_events.h"

namespace nupo::x11_input {

class SessionBusWatch {
public:
    using Notify = std::function<void(SessionNotification)>;

    // Returns once the signals are subscribed (or after at most 3 s if a bus is slow to answer),
    // so a signal sent after the constructor is not missed.
    explicit SessionBusWatch(Notify notify);
    SessionBusWatch(const SessionBusWatch&) = delete;
    SessionBusWatch& operator=(const SessionBusWatch&) = delete;
    // Stops the loop and joins the thread; `notify` is not called afterwards.
    ~SessionBusWatch();

    // What could be reached: the system bus, our logind session on it, the session bus.
    bool watchesSystemBus() const;
    bool watchesLoginSession() const;
    bool watchesSessionBus() const;

private:
    struct Loop;
    std::unique_ptr<Loop> loop_;
};

}  // namespace nupo::x11_input
