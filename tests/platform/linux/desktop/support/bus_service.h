#pragma once
// A service of our own on the session bus, for the desktop tests: a name owned on a connection
// of its own, objects described by introspection XML, and answers given by the test. Method
// calls and property reads are served on a thread of the service (GDBus dispatches them to
// the main context that was current when the objects were registered).

#include <gio/gio.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/glib/dbus_connection.h"
#include "platform/linux/glib/glib_loop_thread.h"

namespace nupo::testing {

class BusService {
public:
    struct Object {
        std::string path;
        std::string introspectionXml;  // one interface
    };
    // Answer to a call: the reply body (floating is fine), or nullptr for an error reply.
    using MethodHandler =
        std::function<GVariant*(const std::string& path, const std::string& method, GVariant* parameters)>;
    using PropertyGetter = std::function<GVariant*(const std::string& path, const std::string& property)>;

    struct Handlers {
        MethodHandler onCall;
        PropertyGetter onGet;
    };

    BusService(std::string name, std::vector<Object> objects, MethodHandler onCall,
               PropertyGetter onGet = {});
    BusService(const BusService&) = delete;
    BusService& operator=(const BusService&) = delete;
    ~BusService();

    // Whether the name was acquired and the objects exported.
    bool ready() const noexcept { return ready_; }
    const std::string& uniqueName() const noexcept { return uniqueName_; }

    // Emits a signal from the owner of the name, and waits until it has left for the bus.
    void emit(const std::string& path, const std::string& interface, const std::string& signal,
              GVariant* parameters);
    // Gives the name up (the objects stay).
    void releaseName();

private:
    void serve();
    void unregister();

    std::string name_;
    std::vector<Object> objects_;
    Handlers handlers_;
    std::shared_ptr<DBusConnection> connection_;
    std::string uniqueName_;
    std::vector<guint> registrations_;
    std::vector<GDBusNodeInfo*> nodes_;

    std::atomic<bool> ready_{false};
    std::unique_ptr<glib::GLibLoopThread> loop_;
};

// Emits a signal from a connection that owns nothing: somebody pretending.
void emitFromStranger(const std::string& path, const std::string& interface, const std::string& signal,
                      GVariant* parameters);

}  // namespace nupo::testing
