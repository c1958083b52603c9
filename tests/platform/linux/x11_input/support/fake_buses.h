#pragma once
// D-Bus peers for the session notification tests: a private bus daemon to stand in for the
// system bus, a logind that answers for one session and sends its signals, and a client that
// can own a name and send any signal (the screen saver, or an impostor).

#include <gio/gio.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/glib/glib_loop_thread.h"
#include "platform/linux/x11_input/support/x11_test_desktop.h"

namespace nupo::testing_support {

// A dbus-daemon of the test's own.
class PrivateBus {
public:
    PrivateBus();
    const std::string& address() const { return address_; }

private:
    ChildProcess daemon_;
    std::string address_;
};

// A connection of the test's own to `address` (empty: the session bus).
class BusClient {
public:
    explicit BusClient(const std::string& address = {});
    BusClient(const BusClient&) = delete;
    BusClient& operator=(const BusClient&) = delete;
    ~BusClient();

    bool connected() const { return connection_ != nullptr; }
    bool ownName(const std::string& name);
    // Broadcast when `destination` is empty. Takes `parameters` (floating).
    bool emit(const std::string& destination, const std::string& path, const std::string& interface,
              const std::string& member, GVariant* parameters);
    // The unique names of the bus's connections made by process `pid`.
    std::vector<std::string> connectionsOf(int pid);
    std::string uniqueName() const;

protected:
    GDBusConnection* connection_ = nullptr;
};

// org.freedesktop.login1 with one session: GetSession("auto") and GetSessionByPID answer with
// its path, and the session's Active property can be read.
class FakeLogind : public BusClient {
public:
    FakeLogind(const std::string& address, std::string sessionPath);
    ~FakeLogind();

    const std::string& sessionPath() const { return sessionPath_; }
    void setActive(bool active) { active_ = active; }
    bool isActive() const { return active_; }

private:
    std::string sessionPath_;
    std::atomic<bool> active_{true};
    void serve();

    std::vector<guint> objects_;
    std::unique_ptr<glib::GLibLoopThread> loop_;
};

}  // namespace nupo::testing_support
