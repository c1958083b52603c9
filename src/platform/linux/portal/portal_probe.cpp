#include "platform/linux/portal/portal_probe.h"

#include "platform/linux/portal/portal_bus.h"
#include "platform/linux/portal/portal_global_shortcuts.h"
#include "platform/linux/portal/remote_desktop_session.h"

namespace nupo::portal {

namespace {

bool meansNoPortal(const DBusCallResult& result) {
    return result.timedOut || result.errorName == "org.freedesktop.DBus.Error.ServiceUnknown" ||
           result.errorName == "org.freedesktop.DBus.Error.NameHasNoOwner" ||
           result.errorName == "org.freedesktop.DBus.Error.Spawn.ChildExited" ||
           result.errorName == "org.freedesktop.DBus.Error.Disconnected" || result.errorName.empty();
}

std::optional<std::uint32_t> unsignedOf(const DBusCallResult& result) {
    if (!result || !g_variant_is_of_type(result.value.get(), G_VARIANT_TYPE_UINT32)) return std::nullopt;
    return g_variant_get_uint32(result.value.get());
}

void fill(PortalInterfaceProbe& probe, const DBusConnection& connection, const char* interfaceName,
          Duration timeout, const std::string& missing) {
    const auto version = unsignedOf(
        connection.getProperty(desktopBusName, desktopObjectPath, interfaceName, "version", timeout));
    probe.available = version.has_value();
    probe.version = version.value_or(0);
    if (!probe.available) probe.reason = missing;
}

}  // namespace

PortalProbe probePortal(const DBusConnection& connection, Duration first, Duration each) {
    PortalProbe probe;
    // The first question also starts the portal when the bus knows how.
    const auto version =
        connection.getProperty(desktopBusName, desktopObjectPath, remoteDesktopInterface, "version", first);
    if (!version && meansNoPortal(version)) {
        probe.reason = portalMissingReason;
        const std::string missing = portalMissingReason;
        probe.remoteDesktop.reason = probe.clipboard.reason = probe.globalShortcuts.reason =
            probe.registry.reason = missing;
        return probe;
    }
    probe.running = true;
    if (const auto remote = unsignedOf(version)) {
        probe.remoteDesktop.available = true;
        probe.remoteDesktop.version = *remote;
        probe.remoteDesktopDeviceTypes =
            unsignedOf(connection.getProperty(desktopBusName, desktopObjectPath, remoteDesktopInterface,
                                              "AvailableDeviceTypes", each))
                .value_or(0);
        if ((probe.remoteDesktopDeviceTypes & 1U) == 0) {
            probe.remoteDesktop.reason = PortalRemoteDesktopSession::noKeyboardReason;
        } else if (*remote < 2) {
            probe.remoteDesktop.reason =
                "このデスクトップのポータルは許可を覚えておけない古い版のため、起動のたびに許可を求められます"
                "。";
        }
    } else {
        probe.remoteDesktop.reason = PortalRemoteDesktopSession::noRemoteDesktopReason;
    }
    fill(probe.clipboard, connection, clipboardInterface, each,
         "このデスクトップのポータルにはクリップボード（Clipboard）がありません。");
    fill(probe.globalShortcuts, connection, globalShortcutsInterface, each,
         PortalGlobalShortcuts::unavailableReason);
    // Without the registry the portal takes our id from the process: nothing for anyone to do.
    fill(probe.registry, connection, registryInterface, each,
         "このデスクトップのポータルにはアプリの登録（host.portal.Registry）がないため、登録は省きます。");
    return probe;
}

}  // namespace nupo::portal
