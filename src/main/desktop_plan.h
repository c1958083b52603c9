#pragma once
// Which way the program meets each need of the desktop (keys, clipboard, paste key, focus, the
// active application, secure input, the HUD, the panel icon), chosen from what the session
// offers. Pure: the composition root probes the session into a SessionOffer, asks for the plan
// once at start, logs it and builds the backends it names; the permissions tab and the
// self-check show it.

#include <string>
#include <string_view>
#include <vector>

namespace nupo {

// What a session offers, as probed at start.
struct SessionOffer {
    enum class InputDevices {
        readable,      // at least one keyboard or mouse can be read
        notPermitted,  // devices exist, but this user may not read them
        absent,        // nothing under /dev/input
    };

    bool waylandDisplay = false;  // WAYLAND_DISPLAY is set and the compositor answers
    bool x11Display = false;      // DISPLAY is set and the X server answers (XWayland under Wayland)

    // Globals of the Wayland compositor.
    bool dataControl = false;  // ext-data-control-v1 or zwlr-data-control-v1
    bool virtualKeyboard = false;
    bool layerShell = false;

    InputDevices inputDevices = InputDevices::absent;
    bool sessionBus = false;
    bool accessibilityBus = false;  // the AT-SPI bus is on
    bool statusNotifierHost = false;
    bool swayIpc = false;  // SWAYSOCK names a socket that answers

    // Interfaces of org.freedesktop.portal.Desktop.
    bool portalGlobalShortcuts = false;
    bool portalRemoteDesktop = false;
    bool portalClipboard = false;

    bool operator==(const SessionOffer&) const = default;
};

// The backends this build can drive. A path whose backend is missing is never chosen, and the
// need says so instead of pretending.
struct BuiltBackends {
    bool evdevKeys = false;
    bool portalShortcuts = false;
    bool portalKeys = false;
    bool portalClipboard = false;
    bool virtualKeyboard = false;
    bool swayFocus = false;
    bool waylandFrontmost = false;  // the active application from the accessibility bus alone
    bool layerShellHud = false;
    bool trayOnlyHud = false;  // the HUD's phases in the panel icon and notifications

    // What this program wires for a Wayland session.
    static constexpr BuiltBackends everything() {
        return BuiltBackends{.evdevKeys = true,
                             .portalShortcuts = true,
                             .portalKeys = true,
                             .portalClipboard = true,
                             .virtualKeyboard = true,
                             .swayFocus = true,
                             .waylandFrontmost = true,
                             .layerShellHud = true,
                             .trayOnlyHud = true};
    }

    bool operator==(const BuiltBackends&) const = default;
};

enum class DesktopNeed { keys, clipboard, pasteKey, focus, activeApplication, secureInput, hud, tray };

enum class DesktopPath {
    none,
    x11,          // keys: XInput2; the active window: EWMH; the HUD: an X11 window
    evdev,        // /dev/input, read-only
    portal,       // an xdg-desktop-portal interface
    command,      // nupo2 --trigger from the compositor's key bindings
    dataControl,  // the compositor's data-control protocol
    xwayland,     // the X11 selections of XWayland, which the compositor bridges to its own
    virtualKeyboard,
    xtest,
    atspi,
    swayIpc,
    layerShell,
    trayIcon,  // the HUD's phases in the panel icon, errors as notifications
    statusNotifier,
};

// Why the best path of a need is not used; `fine` when it is.
enum class Shortfall {
    fine,
    noDisplay,             // neither Wayland nor X11 answers
    notInInputGroup,       // evdev devices exist but cannot be read
    noInputDevices,        // /dev/input has nothing
    noSessionBus,          // nothing can reach us on the session bus (no command, no portal)
    noDataControl,         // no data-control protocol and no portal clipboard
    noKeyInjection,        // no virtual keyboard and no RemoteDesktop portal
    accessibilityOff,      // the AT-SPI bus is off
    noLayerShell,          // the compositor has no layer shell
    noStatusNotifierHost,  // no panel shows StatusNotifierItem icons
    notInThisBuild,        // the session has the way, this build has no backend for it yet
};

struct NeedChoice {
    DesktopNeed need = DesktopNeed::keys;
    DesktopPath path = DesktopPath::none;
    // Set when a better path was not possible, even if a fallback is in use.
    Shortfall shortfall = Shortfall::fine;
    // Under Wayland, XTest also serves windows of XWayland (paste key only).
    bool xwaylandToo = false;

    bool operator==(const NeedChoice&) const = default;
};

struct DesktopPlan {
    bool wayland = false;
    std::vector<NeedChoice> needs;  // one per DesktopNeed, in the enum's order

    const NeedChoice& choice(DesktopNeed need) const;
    bool operator==(const DesktopPlan&) const = default;
};

// WAYLAND_DISPLAY answering → the Wayland backends; else X11.
DesktopPlan planDesktop(const SessionOffer& offer, const BuiltBackends& built);

// Short names: "keys", "evdev", "notInInputGroup"; the self-check's input= value is the keys
// path's name.
std::string_view needName(DesktopNeed need);
std::string_view pathName(DesktopPath path);

// One English line per need for the log: "keys: command (evdev: … ; fix: …)".
std::vector<std::string> planLogLines(const DesktopPlan& plan);

// The permissions tab's rows, in Japanese and close-set so the tab fits without scrolling: the
// needs in four groups (keys; clipboard and paste key; focus, secure input and the active
// application; HUD and panel icon), each with the paths in use and, when a better one is not,
// what the user can do (each reason once).
struct NeedRow {
    std::string title;
    std::string detail;
    std::string advice;  // empty when every need of the row has its best path
};
std::vector<NeedRow> planRows(const DesktopPlan& plan);

}  // namespace nupo
