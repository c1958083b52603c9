#pragma once
// What the session's desktop portal offers, asked once at start for the backend choice and
// the permissions tab: which of the interfaces we use it has, in which version, and for each
// one it lacks (or has too old to be of use) a reason a person can act on.

#include <cstdint>
#include <string>

#include "platform/linux/glib/dbus_connection.h"

namespace nupo::portal {

struct PortalInterfaceProbe {
    bool available = false;
    std::uint32_t version = 0;
    // Why it is missing or falls short; empty when all is well.
    std::string reason;
};

struct PortalProbe {
    // The portal answered at all (it is started by the bus on first use).
    bool running = false;
    std::string reason;
    PortalInterfaceProbe remoteDesktop;
    // RemoteDesktop's AvailableDeviceTypes (1 keyboard, 2 pointer, 4 touchscreen).
    std::uint32_t remoteDesktopDeviceTypes = 0;
    PortalInterfaceProbe clipboard;
    PortalInterfaceProbe globalShortcuts;
    PortalInterfaceProbe registry;

    // Keys can be sent: RemoteDesktop with a keyboard.
    bool canSendKeys() const noexcept {
        return remoteDesktop.available && (remoteDesktopDeviceTypes & 1U) != 0;
    }
};

inline constexpr const char* portalMissingReason =
    "デスクトップのポータル（xdg-desktop-portal）が見つかりません。xdg-desktop-portal と、"
    "お使いのデスクトップ用のバックエンド（xdg-desktop-portal-gnome、xdg-desktop-portal-kde など）を"
    "インストールしてください。";

// `first` bounds the first question (the bus may be starting the portal), `each` the others.
PortalProbe probePortal(const DBusConnection& connection, Duration first = std::chrono::seconds(5),
                        Duration each = std::chrono::seconds(1));

}  // namespace nupo::portal
