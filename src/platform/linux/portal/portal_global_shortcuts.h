#pragma once
// The trigger key through the portal's GlobalShortcuts, where no program may read the keys
// (no input group): two shortcuts, the trigger and the trigger in English mode, bound once per
// session; Activated is the trigger going down, Deactivated it coming up.
//
// We ask for the settings' trigger key (right Super, Alt or Ctrl alone) where the desktop
// reports such a shortcut on press and on release. KDE's shortcuts made of modifiers alone fire
// only when the keys are let go, and GNOME binds no modifier-only shortcut at all: there we
// offer Ctrl+Alt+Space instead, and notice() says why. When a desktop turns out to report a
// press only together with its release (both at the same instant), notice() says so too.
// The desktop has the last word on the keys: boundShortcuts() lists what it says they are.
//
// A session binds its shortcuts once: for another trigger key, setTriggerKey() binds them in
// a new session and closes the old one.
// The handler runs on the portal bus's loop thread; post it to the main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/async/liveness.h"
#include "core/hotkey/trigger_command.h"
#include "core/model/dictation_mode.h"
#include "core/model/trigger_key.h"
#include "platform/linux/portal/portal_bus.h"

namespace nupo::portal {

enum class ModifierOnlyShortcuts {
    pressAndRelease,  // reported as pressed and released: hold-to-talk works
    releaseOnly,      // reported once, when let go (KDE)
    unsupported,      // not bound at all (GNOME)
};
// From $XDG_CURRENT_DESKTOP (a colon-separated list, "ubuntu:GNOME").
ModifierOnlyShortcuts modifierOnlyShortcutsOn(std::string_view currentDesktop) noexcept;

// The shortcuts we ask for, in the notation of freedesktop.org's shortcut descriptions (XDG shortcuts).
struct PreferredTriggers {
    std::string trigger;
    std::string english;
};
PreferredTriggers preferredTriggers(TriggerKey key, ModifierOnlyShortcuts desktop);

struct GlobalShortcutsOptions {
    TriggerKey triggerKey = TriggerKey::rightCommand;
    std::string currentDesktop;  // $XDG_CURRENT_DESKTOP
};

class PortalGlobalShortcuts {
public:
    static constexpr const char* triggerId = "trigger";
    static constexpr const char* englishId = "trigger-english";

    static constexpr const char* refusedReason =
        "デスクトップが録音キーのショートカットを登録しませんでした。デスクトップの設定でショートカットを許可"
        "してください。";
    static constexpr const char* unavailableReason =
        "このデスクトップのポータルにはグローバルショートカット（GlobalShortcuts）がありません。";
    static constexpr const char* failedReason = "デスクトップのポータルに録音キーを登録できませんでした。";
    static constexpr const char* closedReason = "デスクトップ側で録音キーのショートカットが解除されました。";
    static constexpr const char* modifierOnlyNotice =
        "このデスクトップは修飾キーだけのショートカットを押している間を知らせないため、"
        "録音キーとして Ctrl+Alt+Space を登録しています（デスクトップの設定で変更できます）。";
    static constexpr const char* releaseOnlyNotice =
        "このデスクトップは録音キーを離したときにしか知らせません。デスクトップの設定で、"
        "修飾キー以外のキーを含むショートカット（例: Ctrl+Alt+Space）に変更してください。";

    enum class State { idle, starting, active, refused, unavailable };

    struct BoundShortcut {
        std::string id;
        std::string triggerDescription;  // the desktop's words, may be empty
    };

    using Handler = std::function<void(TriggerCommand command, DictationMode mode)>;

    PortalGlobalShortcuts(std::shared_ptr<PortalBus> bus, GlobalShortcutsOptions options, Handler handler);
    PortalGlobalShortcuts(const PortalGlobalShortcuts&) = delete;
    PortalGlobalShortcuts& operator=(const PortalGlobalShortcuts&) = delete;
    // Closes the session.
    ~PortalGlobalShortcuts();

    // Creates the session and binds the shortcuts; again after a refusal or when the portal
    // comes back.
    void start();
    // Asks for the shortcuts of `key` from now on: a new session bound with them, the old one
    // closed, a shortcut held down then released. Nothing when the desktop would be asked for
    // the same keys (on KDE and GNOME every key is Ctrl+Alt+Space).
    void setTriggerKey(TriggerKey key);

    State state() const;
    std::string reason() const;
    // Advice for the permissions tab about how the desktop reports the keys; empty when none.
    std::string notice() const;
    std::vector<BoundShortcut> boundShortcuts() const;
    PreferredTriggers requested() const;

private:
    void begin();
    void created(PortalResponse response);
    void bound(PortalResponse response);
    void end(State state, std::string reason);
    const char* failureReason() const;
    void signal(const gchar* member, GVariant* parameters);
    void unsubscribe();
    void setState(State state, std::string reason);

    std::shared_ptr<PortalBus> bus_;
    GlobalShortcutsOptions options_;
    Handler handler_;
    ModifierOnlyShortcuts desktop_;
    bool modifierOnlyRequested_ = false;

    // Loop thread.
    std::uint64_t presence_ = 0;
    std::uint64_t generation_ = 0;
    // Ended on the loop thread as we go: a portal answer that comes later finds nobody.
    Liveness<PortalGlobalShortcuts> liveness_{this};
    bool wanted_ = false;
    bool inFlight_ = false;
    std::string handle_;
    std::vector<guint> subscriptions_;
    // Shortcuts held down now, and when the last went down.
    std::vector<std::string> down_;
    std::uint64_t lastActivation_ = 0;

    mutable std::mutex mutex_;
    State state_ = State::idle;
    std::string reason_;
    std::string notice_;
    std::vector<BoundShortcut> shortcuts_;
    // Written on the loop thread only.
    PreferredTriggers requested_;
};

}  // namespace nupo::portal
