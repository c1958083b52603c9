#pragma once
// A scripted desktop portal for the tests: a private dbus-daemon, and a peer on it that owns
// org.freedesktop.portal.Desktop and answers the RemoteDesktop, Clipboard, GlobalShortcuts
// and host Registry interfaces as xdg-desktop-portal documents them (the Request's Response
// signal at the path built from handle_token, the session at the path built from
// session_handle_token, single-use restore tokens). It records what it was asked and can be
// told to refuse, to answer late, to go away and to come back.

#include <gio/gio.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/glib/glib_loop_thread.h"

namespace nupo::testing_support {

// A dbus-daemon of the test's own, ended with the object.
class PrivateBus {
public:
    PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;
    ~PrivateBus();
    const std::string& address() const { return address_; }

private:
    pid_t pid_ = -1;
    std::string folder_;
    std::string address_;
};

// Polls `condition` until it holds or `limit` has passed.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

class FakePortal {
public:
    struct Script {
        bool remoteDesktop = true;
        std::uint32_t remoteDesktopVersion = 2;
        std::uint32_t availableDeviceTypes = 7;
        bool clipboard = true;
        bool globalShortcuts = true;
        bool registry = true;
        // The consent dialog's answer (0 granted, 1 cancelled, 2 ended otherwise); a valid
        // restore token skips the dialog.
        std::uint32_t consent = 0;
        // Devices granted and whether a restore token is given back.
        std::uint32_t grantedDevices = 1;
        bool persist = true;
        // Every Response comes this much after its method's reply.
        std::chrono::milliseconds responseDelay{0};
    };

    struct KeysymCall {
        std::uint32_t keysym;
        bool pressed;
        bool operator==(const KeysymCall&) const = default;
    };
    struct Shortcut {
        std::string id;
        std::string description;
        std::string preferredTrigger;
    };

    FakePortal(const std::string& busAddress, Script script);
    explicit FakePortal(const std::string& busAddress) : FakePortal(busAddress, Script{}) {}
    FakePortal(const FakePortal&) = delete;
    FakePortal& operator=(const FakePortal&) = delete;
    ~FakePortal();

    void setScript(const Script& script);
    // Releases the name (sessions, selection and shortcuts are forgotten) / takes it again.
    void goAway();
    void comeBack();

    // "Interface.Method" of every call received, in order (the interface without its
    // org.freedesktop. prefix: "portal.RemoteDesktop.Start", "host.portal.Registry.Register").
    std::vector<std::string> calls() const;
    std::vector<KeysymCall> keysyms() const;
    void clearKeysyms();
    // The restore_token of each SelectDevices (nullopt: none given), and their persist_mode.
    std::vector<std::optional<std::string>> restoreTokensReceived() const;
    std::vector<std::optional<std::uint32_t>> persistModesReceived() const;
    // How many consent dialogs were "shown" (Starts without a valid token).
    int dialogsShown() const;
    // The restore tokens handed out, in order.
    std::vector<std::string> tokensIssued() const;
    std::vector<std::string> registeredAppIds() const;
    // Remote desktop sessions open now.
    std::vector<std::string> remoteDesktopSessions() const;
    // Closes a session from the desktop's side (its Closed signal).
    void closeSessionFromDesktop(const std::string& handle);

    // The desktop's clipboard changes hands to another program with these (type, bytes).
    void setDesktopSelection(const std::vector<std::pair<std::string, std::string>>& entries);
    // Another program pastes `type` from a session holding the selection: SelectionTransfer,
    // then what the session writes; nullopt when it fails or reports failure.
    std::optional<std::string> pasteFromSession(const std::string& type);
    // The types the session offers with SetSelection, and whether it owns the selection.
    std::vector<std::string> sessionSelectionTypes() const;
    bool sessionOwnsSelection() const;
    int setSelectionCalls() const;

    // What a focused application pasted (the session's plain text, read through a transfer)
    // at each V key-down: the paste target's view.
    std::vector<std::optional<std::string>> pastedAtKeyDown() const;

    std::vector<Shortcut> boundShortcuts() const;
    // Shortcut sessions open now.
    std::vector<std::string> shortcutSessions() const;
    // To every shortcut session open now.
    void activate(const std::string& shortcutId, std::uint64_t timestamp = 1000);
    void deactivate(const std::string& shortcutId, std::uint64_t timestamp = 2000);
    // As a desktop might still say it of a session closed a moment ago.
    void activateOn(const std::string& sessionHandle, const std::string& shortcutId,
                    std::uint64_t timestamp = 1000);
    void deactivateOn(const std::string& sessionHandle, const std::string& shortcutId,
                      std::uint64_t timestamp = 2000);

private:
    struct Session {
        std::string owner;  // unique name
        std::string kind;   // "remote" or "shortcuts"
        bool started = false;
        bool clipboardRequested = false;
        bool clipboardEnabled = false;
        bool restored = false;
        guint object = 0;
    };
    struct Transfer {
        bool done = false;
        bool success = false;
        bool read = false;
        std::string bytes;
    };

    void handleCall(const gchar* sender, const gchar* interfaceName, const gchar* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation);
    void remoteDesktopCall(const std::string& sender, const std::string& method, GVariant* parameters,
                           GDBusMethodInvocation* invocation);
    void clipboardCall(const std::string& sender, const std::string& method, GVariant* parameters,
                       GDBusMethodInvocation* invocation);
    void shortcutsCall(const std::string& sender, const std::string& method, GVariant* parameters,
                       GDBusMethodInvocation* invocation);
    GVariant* property(const gchar* interfaceName, const gchar* name);
    // Replies with the Request path now and emits its Response later (script's delay).
    void respond(GDBusMethodInvocation* invocation, const std::string& sender, GVariant* options,
                 std::uint32_t code, GVariant* results);
    std::string addSession(const std::string& sender, GVariant* options, const std::string& kind);
    std::vector<std::string> openSessions(const std::string& kind) const;
    // Every open shortcut session when `sessionHandle` is empty.
    void emitShortcutSignal(const char* member, const std::string& shortcutId, std::uint64_t timestamp,
                            const std::string& sessionHandle = {});
    void emitTo(const std::string& destination, const char* path, const char* interfaceName,
                const char* member, GVariant* parameters);
    void registerObjects();
    void unregisterObjects();
    bool ownName();

    GDBusConnection* connection_ = nullptr;
    GDBusNodeInfo* node_ = nullptr;
    std::vector<guint> objects_;
    std::unique_ptr<glib::GLibLoopThread> loop_;

    mutable std::mutex mutex_;
    Script script_;
    std::vector<std::string> calls_;
    std::vector<KeysymCall> keysyms_;
    std::vector<std::optional<std::string>> tokensReceived_;
    std::vector<std::optional<std::uint32_t>> persistModes_;
    std::vector<std::string> tokensIssued_;
    std::vector<std::string> validTokens_;
    std::vector<std::string> appIds_;
    int dialogs_ = 0;
    std::map<std::string, Session> sessions_;
    // The selection: its types and bytes when another program holds it, or the session.
    std::vector<std::pair<std::string, std::string>> desktopSelection_;
    std::string selectionOwner_;  // session path, or empty for another program
    std::vector<std::string> sessionTypes_;
    int setSelectionCalls_ = 0;
    std::uint32_t nextSerial_ = 1;
    std::map<std::uint32_t, std::shared_ptr<Transfer>> transfers_;
    std::vector<Shortcut> shortcuts_;
    // Every shortcut session made, open or not, and its owner.
    std::map<std::string, std::string> shortcutOwners_;
    std::vector<std::optional<std::string>> pastedAtKeyDown_;
    std::vector<std::thread> pasters_;
};

}  // namespace nupo::testing_support
