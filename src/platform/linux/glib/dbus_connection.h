#pragma once
// A private connection to a message bus (GDBus): synchronous calls with a time limit, from any
// thread, without a main loop. Private rather than GIO's shared one, so that a lost bus never
// ends the program (the shared connection exits the process when the bus goes away) and each
// owner's signal subscriptions stay its own.

#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "core/model/instant.h"

namespace nupo {

// An owned GVariant reference (nullptr allowed).
struct GVariantDeleter {
    void operator()(GVariant* value) const noexcept { g_variant_unref(value); }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantDeleter>;

struct DBusCallResult {
    // The reply's body; nullptr on failure.
    GVariantPtr value;
    // The D-Bus error name ("org.freedesktop.DBus.Error.ServiceUnknown") or empty, and the
    // message for people.
    std::string errorName;
    std::string errorMessage;
    bool timedOut = false;

    explicit operator bool() const noexcept { return value != nullptr; }
};

class DBusConnection {
public:
    // The session / system bus of this environment; nullptr when it cannot be reached.
    static std::shared_ptr<DBusConnection> session();
    static std::shared_ptr<DBusConnection> system();
    // A bus at a D-Bus address ("unix:path=/run/…"); nullptr when it cannot be reached.
    static std::shared_ptr<DBusConnection> atAddress(const std::string& address);

    explicit DBusConnection(GDBusConnection* connection) noexcept : connection_(connection) {}
    DBusConnection(const DBusConnection&) = delete;
    DBusConnection& operator=(const DBusConnection&) = delete;
    ~DBusConnection();

    GDBusConnection* get() const noexcept { return connection_; }
    // Our unique name on the bus (":1.42").
    std::string uniqueName() const;

    // `parameters` may be floating (it is consumed) or nullptr; `replyType` nullptr accepts any.
    DBusCallResult call(const char* busName, const char* objectPath, const char* interfaceName,
                        const char* method, GVariant* parameters, const GVariantType* replyType,
                        Duration timeout) const;

    struct NameOwnerAnswer {
        // nullopt when the bus does not answer or the name is invalid.
        std::optional<bool> owned;
        bool timedOut = false;
    };
    // Whether `name` has an owner.
    NameOwnerAnswer nameHasOwner(const std::string& name, Duration timeout) const;

    // org.freedesktop.DBus.Properties Get / Set.
    DBusCallResult getProperty(const char* busName, const char* objectPath, const char* interfaceName,
                               const char* property, Duration timeout) const;
    DBusCallResult setProperty(const char* busName, const char* objectPath, const char* interfaceName,
                               const char* property, GVariant* value, Duration timeout) const;

private:
    GDBusConnection* connection_;
};

// Milliseconds for GDBus, at least 1.
int dbusTimeoutMs(Duration timeout) noexcept;

// The answer to a question the main thread asks again and again (is a name owned, is a switch
// on). The first time it may wait the whole `first` (the program is starting); once an answer
// is known, at most `later`, about a frame, and when the bus is slower than that the previous
// answer stands. A failure that is not a timeout is an answer of its own.
template <class T>
class RememberedAnswer {
public:
    Duration timeout(Duration first, Duration later) const noexcept {
        return known_ ? std::min(first, later) : first;
    }
    // `fresh` nullopt: the question failed; `timedOut` says whether for lack of time.
    T take(const std::optional<T>& fresh, bool timedOut, T failed) {
        if (fresh) {
            known_ = true;
            last_ = *fresh;
            return last_;
        }
        if (timedOut && known_) return last_;
        known_ = false;
        return failed;
    }

private:
    bool known_ = false;
    T last_{};
};

}  // namespace nupo
