#pragma once
// The session as the message buses tell it, watched on one thread for the whole program:
//
// - the screen savers on the session bus (org.freedesktop.ScreenSaver, and those of GNOME,
//   MATE, Cinnamon and Xfce under their own names): their GetActive answers and ActiveChanged
//   signals; turning on is screensDidSleep;
// - logind (normally on the system bus): PrepareForSleep(true) is willSleep; Lock of our
//   session, or its Active property turning false, is sessionDidResignActive; its LockedHint
//   says whether the screen is locked.
//
// Only the current owner of a service's well-known name is believed. isLocked() reads the
// latest state and never blocks. A bus that cannot be reached is left out: its notifications
// never come and it never says the screen is locked.
//
// The constructor waits (up to `startTimeout`) until the first answers are in, so a question
// right after it already knows and a signal sent after it is not missed.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "app/ports/desktop_events.h"
#include "app/ports/registration.h"
#include "platform/linux/glib/dbus_connection.h"

namespace nupo {

struct SessionWatchOptions {
    // Per bus question on the watch's thread.
    std::chrono::milliseconds callTimeout{500};
    std::chrono::milliseconds startTimeout{1500};
};

class SessionWatch {
public:
    using Listener = std::function<void(SessionNotification)>;

    // Either bus may be nullptr (not watched). `loginBus` is normally the system bus.
    SessionWatch(std::shared_ptr<DBusConnection> sessionBus, std::shared_ptr<DBusConnection> loginBus,
                 SessionWatchOptions options = {});
    // The session and system buses of this environment.
    static std::shared_ptr<SessionWatch> ofThisSession(SessionWatchOptions options = {});
    SessionWatch(const SessionWatch&) = delete;
    SessionWatch& operator=(const SessionWatch&) = delete;
    // Stops the thread; no listener is called afterwards.
    ~SessionWatch();

    // Any thread.
    bool isLocked() const noexcept;
    // `listener` is called on the watch's thread for every notification until the token is
    // reset; once it is, the listener is no longer running and is not called again. Never reset
    // it from inside the listener. A token that outlives the watch unregisters nothing.
    Registration listen(Listener listener);

    // What could be reached: the login bus, our logind session on it, the session bus.
    bool watchesSystemBus() const noexcept;
    bool watchesLoginSession() const noexcept;
    bool watchesSessionBus() const noexcept;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace nupo
