#pragma once
// One remote desktop session with the portal, kept while the program runs: the paste key goes
// through it as keysyms, and on desktops without a clipboard protocol (GNOME) the clipboard
// too. The person is asked once: we ask for keyboard access with persist_mode 2 and keep the
// restore token the portal gives back in a file of its own (0600, written atomically, never
// logged), which the next start hands in so the desktop restores the grant without a dialog.
// The token is single use: each start brings a new one, which replaces the old.
//
// start() begins CreateSession → (Clipboard.RequestClipboard) → SelectDevices → Start in the
// background; a consent dialog may take as long as the person wants. state() and reason()
// say where it stands, for the permissions tab. When the portal goes away the session is gone
// with it; when it comes back we start again (with the token: no dialog). A session the
// desktop closes (the person stopped it) is not restarted until start() is called again.
// The destructor closes the session.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/async/liveness.h"
#include "platform/linux/portal/portal_bus.h"

namespace nupo::portal {

// The restore token's file: read it, replace it, forget it. Failures only lose the token (the
// person is asked again), so nothing here throws.
class RestoreTokenFile {
public:
    explicit RestoreTokenFile(std::filesystem::path path) : path_(std::move(path)) {}
    const std::filesystem::path& path() const noexcept { return path_; }
    // nullopt when there is none or it is unusable.
    std::optional<std::string> load() const;
    // Written 0600 whatever the file had before; false when it could not be.
    bool save(const std::string& token) const;
    void forget() const;

private:
    std::filesystem::path path_;
};

enum class RemoteDesktopState {
    idle,         // start() not called yet
    starting,     // waiting for the portal or for the person
    active,       // keys can be sent
    refused,      // the person (or the desktop's policy) said no
    closed,       // the desktop ended the session
    unavailable,  // no portal, no RemoteDesktop, no keyboard device, or a failure
};

struct RemoteDesktopOptions {
    // Where the restore token lives (the settings folder).
    std::filesystem::path restoreTokenFile;
    // Ask for the clipboard as well (where the portal has the Clipboard interface).
    bool requestClipboard = false;
};

class PortalRemoteDesktopSession {
public:
    // Texts for the permissions tab.
    static constexpr const char* refusedReason =
        "デスクトップがキーボードのリモート操作を許可しませんでした。自動貼り付けを使うには、"
        "設定画面の「権限・AI 状態」からもう一度許可してください。";
    static constexpr const char* closedReason =
        "デスクトップ側でリモート操作が終了されました。自動貼り付けを使うには、もう一度許可してください。";
    static constexpr const char* portalGoneReason = portalNotRespondingReason;
    static constexpr const char* noRemoteDesktopReason =
        "このデスクトップのポータルにはリモート操作（RemoteDesktop）がありません。";
    static constexpr const char* noKeyboardReason =
        "このデスクトップのポータルはキーボードのリモート操作に対応していません。";
    static constexpr const char* keyboardNotGrantedReason =
        "キーボードのリモート操作が許可されませんでした。自動貼り付けを使うには、もう一度許可してください。";
    // While active, when the desktop kept no token (xdg-desktop-portal 1.16 keeps none for
    // programs outside a sandbox).
    static constexpr const char* notRememberedNotice =
        "デスクトップが許可を覚えておかないため、nupo 2 "
        "を起動するたびにキーボードのリモート操作の許可を求められます。";
    static constexpr const char* failedReason =
        "デスクトップのポータルでリモート操作を開始できませんでした。";

    // Clipboard signals of our session, on the bus's loop thread.
    struct ClipboardEvents {
        std::function<void(const std::vector<std::string>& mimeTypes, bool sessionIsOwner)> ownerChanged;
        std::function<void(const std::string& mimeType, std::uint32_t serial)> transfer;
        // The session ended (closed, gone) or started anew: whatever we offered is no more.
        std::function<void()> reset;
    };

    PortalRemoteDesktopSession(std::shared_ptr<PortalBus> bus, RemoteDesktopOptions options);
    PortalRemoteDesktopSession(const PortalRemoteDesktopSession&) = delete;
    PortalRemoteDesktopSession& operator=(const PortalRemoteDesktopSession&) = delete;
    ~PortalRemoteDesktopSession();

    // Begins the session unless it is starting or active; again after a refusal or a close.
    void start();
    // For the clipboard; set before start().
    void setClipboardEvents(ClipboardEvents events);

    RemoteDesktopState state() const;
    // Why the session is not active, for people; empty while starting or active.
    std::string reason() const;
    // The session's object path while active; empty otherwise.
    std::string sessionHandle() const;
    bool clipboardEnabled() const;
    // Advice about an active session for the permissions tab; empty when none.
    std::string notice() const;
    PortalBus& bus() const noexcept { return *bus_; }

    // Main thread: presses (state 1) or releases (0) one keysym. False unless active and the
    // portal took it.
    bool notifyKeysym(std::uint32_t keysym, bool pressed);

private:
    void begin();
    void created(PortalResponse response);
    void selectDevices();
    void selected(PortalResponse response);
    void started(PortalResponse response);
    void end(RemoteDesktopState state, std::string reason, bool closeSession);
    // A failed call's reason: the portal's own failure, or its going away.
    const char* failureReason() const;
    void subscribeSession();
    void unsubscribeSession();
    // Whether a signal's first argument is our session.
    bool isOurs(GVariant* parameters) const;
    bool current(std::uint64_t generation) const { return generation == generation_; }

    std::shared_ptr<PortalBus> bus_;
    RemoteDesktopOptions options_;
    RestoreTokenFile tokenFile_;
    ClipboardEvents clipboardEvents_;
    std::uint64_t presence_ = 0;
    // Bumped each time a session attempt begins or ends, so late answers of an old one are
    // dropped (loop thread).
    std::uint64_t generation_ = 0;
    // Ended on the loop thread as we go: a portal answer that comes later finds nobody.
    Liveness<PortalRemoteDesktopSession> liveness_{this};
    std::uint32_t version_ = 0;
    std::string pendingHandle_;
    bool wanted_ = false;
    bool waitingForPortal_ = false;
    // An attempt is under way (loop thread).
    bool inFlight_ = false;
    std::vector<guint> subscriptions_;

    mutable std::mutex mutex_;
    RemoteDesktopState state_ = RemoteDesktopState::idle;
    std::string reason_;
    std::string handle_;
    bool clipboardEnabled_ = false;
    bool remembered_ = false;
};

}  // namespace nupo::portal
