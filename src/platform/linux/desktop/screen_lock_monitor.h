#pragma once
// Whether the screen is locked, kept up to date from the message buses: the screen savers'
// ActiveChanged signals and GetActive answers on the session bus (freedesktop, GNOME, MATE,
// Cinnamon, Xfce), and logind's LockedHint of our session on the system bus. Each screen saver
// is believed only when the signal comes from the owner of its well-known name.
//
// A thread of its own runs a GLib main context for the signals; isLocked() reads the latest
// state and never blocks. The constructor waits (up to `startTimeout`) until the first answers
// are in, so a question right after it already knows.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/linux/desktop/dbus_connection.h"

namespace nupo {

struct ScreenLockMonitorOptions {
    // Per bus question on the monitor's thread.
    std::chrono::milliseconds callTimeout{500};
    std::chrono::milliseconds startTimeout{1500};
};

class ScreenLockMonitor {
public:
    // Either bus may be nullptr (not watched). `loginBus` is normally the system bus.
    ScreenLockMonitor(std::shared_ptr<DBusConnection> sessionBus, std::shared_ptr<DBusConnection> loginBus,
                      ScreenLockMonitorOptions options = {});
    ScreenLockMonitor(const ScreenLockMonitor&) = delete;
    ScreenLockMonitor& operator=(const ScreenLockMonitor&) = delete;
    ~ScreenLockMonitor();

    // Any thread.
    bool isLocked() const noexcept {
        return screenSaverActive_.load(std::memory_order_acquire) ||
               lockedHint_.load(std::memory_order_acquire);
    }

private:
    void run();
    void watchScreenSavers();
    void watchLogin();
    void readScreenSaver(const std::string& service);
    void readLockedHint();
    void setScreenSaver(const std::string& service, bool active);
    void unsubscribeAll();

    static void onActiveChanged(GDBusConnection*, const gchar* sender, const gchar* path,
                                const gchar* interface, const gchar* signal, GVariant* parameters,
                                gpointer self);
    static void onNameOwnerChanged(GDBusConnection*, const gchar* sender, const gchar* path,
                                   const gchar* interface, const gchar* signal, GVariant* parameters,
                                   gpointer self);
    static void onSessionPropertiesChanged(GDBusConnection*, const gchar* sender, const gchar* path,
                                           const gchar* interface, const gchar* signal, GVariant* parameters,
                                           gpointer self);

    std::shared_ptr<DBusConnection> sessionBus_;
    std::shared_ptr<DBusConnection> loginBus_;
    ScreenLockMonitorOptions options_;

    std::atomic<bool> screenSaverActive_{false};
    std::atomic<bool> lockedHint_{false};
    // Monitor thread only.
    std::map<std::string, bool> activeByService_;
    // The unique name owning each screen saver name, and logind's: their signals alone count.
    std::map<std::string, std::string> owners_;
    std::string loginOwner_;
    std::string sessionPath_;
    std::map<guint, GDBusConnection*> subscriptions_;

    std::mutex mutex_;
    std::condition_variable startedCondition_;
    bool started_ = false;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
};

}  // namespace nupo
