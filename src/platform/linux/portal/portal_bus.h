#pragma once
// Our one connection to the desktop portal (org.freedesktop.portal.Desktop on the session bus),
// shared by the remote desktop session and the global shortcuts session, with a GLib loop
// thread of its own on which every signal and reply arrives.
//
// - The portal identifies an unsandboxed caller by its connection: before any portal call we
//   register our application id with org.freedesktop.host.portal.Registry, where the portal
//   has it (older ones do not, and then guess from the process). Again after every restart of
//   the portal, whose new process knows nothing of us.
// - request(): the portal's two-step calls. The method returns the path of a Request object
//   at once; the answer comes later as that object's Response(u, a{sv}) signal, possibly after
//   a person has answered a dialog. We subscribe to the path we expect (built from our unique
//   name and the handle_token we give) before calling, so that no answer can slip past.
// - Presence: listeners learn when the portal appears and when it goes away (a crash, a
//   restart, the session ending); requests still waiting then end as failed.
//
// All members but post(), runSync(), connection() and the is…() questions are for the loop thread.

#include <gio/gio.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/glib/dbus_connection.h"
#include "platform/linux/glib/glib_loop_thread.h"

namespace nupo::portal {

inline constexpr const char* desktopBusName = "org.freedesktop.portal.Desktop";
inline constexpr const char* desktopObjectPath = "/org/freedesktop/portal/desktop";
inline constexpr const char* requestInterface = "org.freedesktop.portal.Request";
inline constexpr const char* sessionInterface = "org.freedesktop.portal.Session";
inline constexpr const char* registryInterface = "org.freedesktop.host.portal.Registry";
inline constexpr const char* remoteDesktopInterface = "org.freedesktop.portal.RemoteDesktop";
inline constexpr const char* clipboardInterface = "org.freedesktop.portal.Clipboard";
inline constexpr const char* globalShortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
inline constexpr const char* ourAppId = "dev.nupo.nupo2";
// For the permissions tab, whatever went through the portal.
inline constexpr const char* portalNotRespondingReason =
    "デスクトップのポータル（xdg-desktop-portal）が応答しません。再起動を待っています。";

struct PortalResponse {
    enum class Outcome {
        success,    // response 0
        cancelled,  // response 1: the person said no (or closed the dialog)
        ended,      // response 2: the portal ended the interaction some other way
        failed,     // the call itself failed, or the portal went away before answering
    };
    Outcome outcome = Outcome::failed;
    // The a{sv} results; nullptr unless success.
    GVariantPtr results;
    // For failed: the D-Bus error, for logs.
    std::string error;
};

// "/org/freedesktop/portal/desktop/<kind>/<sender>/<token>", the sender being our unique name
// without its ':' and with '.' as '_'.
std::string portalObjectPath(std::string_view kind, std::string_view uniqueName, std::string_view token);

class PortalBus {
public:
    // Over `connection` (a private one: the signals stay ours). Registers `appId` (empty: not
    // at all) before anything else is asked of the portal.
    explicit PortalBus(std::shared_ptr<DBusConnection> connection, std::string appId = ourAppId);
    PortalBus(const PortalBus&) = delete;
    PortalBus& operator=(const PortalBus&) = delete;
    // Stops the loop; the users of the bus have gone before.
    ~PortalBus();

    DBusConnection& connection() const noexcept { return *connection_; }
    // Runs `work` on the loop thread soon, in order.
    void post(std::function<void()> work);
    // Runs `work` on the loop thread and waits for it (runs it at once on the loop thread).
    void runSync(const std::function<void()>& work);
    bool onLoopThread() const noexcept;

    // Whether the portal's name has an owner, as last seen.
    bool isPresent() const noexcept { return present_.load(); }
    // Whether the bus has told us yet whether the portal is there.
    bool isKnown() const noexcept { return known_.load(); }
    // Whether Register was accepted by the portal now running (false where it has no registry).
    bool isRegistered() const noexcept { return registered_.load(); }

    using PresenceListener = std::function<void(bool present)>;
    // Loop thread. Told of every appearance and disappearance from now on, in order; when the
    // portal is already there, told so soon. Returns an id for removePresenceListener.
    std::uint64_t addPresenceListener(PresenceListener listener);
    void removePresenceListener(std::uint64_t id);

    using ResponseHandler = std::function<void(PortalResponse)>;
    // Loop thread. Calls `method` of `interfaceName` on the portal's object; `parameters`
    // builds the call's arguments from the handle_token to put into its options (floating
    // GVariant). `done` runs once on the loop thread, unless the bus is being destroyed.
    void request(const char* interfaceName, const char* method,
                 const std::function<GVariant*(const std::string& handleToken)>& parameters,
                 ResponseHandler done);
    // Loop thread. CreateSession of `interfaceName` with `sessionToken` as session_handle_token.
    void createSession(const char* interfaceName, const std::string& sessionToken, ResponseHandler done);
    // Session.Close of `handle`; waited for at most a second when `wait` (the program ending).
    void closeSession(const std::string& handle, bool wait);
    // A fresh token for handle_token or session_handle_token: our prefix, a counter, randomness.
    std::string newToken();
    // Loop thread. A plain asynchronous method call on the portal's object; `done` gets the
    // reply or nullptr, unless the bus is being destroyed.
    void call(const char* interfaceName, const char* method, GVariant* parameters,
              std::function<void(GVariantPtr reply, std::string error)> done);
    // For cancellable async calls of the users (SelectionRead and the like).
    GCancellable* cancellable() const noexcept { return cancellable_; }

private:
    struct Pending;
    static void onResponse(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                           GVariant* parameters, gpointer data);
    static guint subscribeResponse(GDBusConnection* connection, const std::string& path, Pending* pending);
    void answer(Pending* raw, PortalResponse response);
    void setUp();
    void tearDown();
    void appeared();
    void vanished();
    void finish(const std::shared_ptr<Pending>& pending, PortalResponse response);

    std::shared_ptr<DBusConnection> connection_;
    std::string appId_;
    std::string uniqueName_;
    GCancellable* cancellable_;
    std::atomic<bool> present_{false};
    std::atomic<bool> known_{false};
    std::atomic<bool> registered_{false};
    guint watch_ = 0;
    std::uint64_t nextListener_ = 1;
    std::vector<std::pair<std::uint64_t, PresenceListener>> listeners_;
    std::vector<std::shared_ptr<Pending>> pending_;
    std::uint64_t tokenCounter_ = 0;
    std::thread::id loopThread_;
    std::unique_ptr<glib::GLibLoopThread> loop_;
};

}  // namespace nupo::portal
