#pragma once
// The accessibility port of a Linux desktop. The frontmost application comes from one of three
// sources, chosen when the port is made:
//
//   x11    the X window manager's active window (EWMH: its _NET_WM_PID and WM_CLASS);
//   sway   sway's focused window over its IPC socket (Wayland app id, or the X class of an
//          XWayland window, and its process); while sway cannot be reached, as atspi;
//   atspi  the accessibility bus's active frame (state ACTIVE): its application's process and
//          name, for Wayland desktops whose compositor tells no client which window is in front.
//
// Trust is the AT-SPI bus being switched on (org.a11y.Status.IsEnabled); elements are AT-SPI
// accessibles read through libatspi, their roles and states translated into the AX vocabulary
// by the table of atspi_roles.h:
//
//   "AXFocusedWindow"     of an application: its active window (state ACTIVE), else the
//                         window holding its focused element
//   "AXFocusedUIElement"  of an application or window: the descendant with state FOCUSED, or
//                         the window itself when it is focused and nothing under it is (a
//                         toplevel that is itself a text field, with no frame above it)
//   "AXTitle"             the accessible name
//   "AXRole", "AXSubrole" from the role and states ("AXTextField", "AXSecureTextField", …)
//   "AXIdentifier"        the accessible id, when the toolkit gives one
//   "AXEditable"          state EDITABLE (and not READ_ONLY), where the role makes it telling
//   "AXEnabled"           state ENABLED or SENSITIVE
//   "AXValue", "AXSelectedText" are settable on editable accessibles with the EditableText
//                         interface
//
// Two references to the same accessible (bus name and object path) are the same element and
// hash alike.
//
// Every AT-SPI call waits at most `callTimeout`, and a search for the focused element gives up
// after `searchBudget` or `searchNodeLimit` accessibles: an application that hangs costs one
// timeout, and the answer is then absent.
//
// Main thread only, like libatspi itself, which is initialised once per process and kept
// (libatspi cannot be set up twice); its messages are dispatched on a main context of its own
// at the start of every call, so no other event loop is involved.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/ports/accessibility.h"
#include "platform/linux/desktop/x11_active_window.h"
#include "platform/linux/glib/dbus_connection.h"

struct _AtspiAccessible;

namespace nupo {

namespace sway {
class SwayIpcClient;
}

enum class FrontmostWindowSource : std::uint8_t { x11, sway, atspi };

// What this session offers: sway's IPC on Wayland when $SWAYSOCK is set, the accessibility bus
// on other Wayland desktops ($WAYLAND_DISPLAY set), X11 otherwise.
FrontmostWindowSource frontmostWindowSourceForSession();

// The window in front as the chosen source tells it.
struct FrontWindow {
    // The X window, or sway's container id; 0 when the source names no window (atspi).
    std::uint64_t id = 0;
    std::int32_t pid = 0;
    // WM_CLASS instance and class joined by a space, or the Wayland app id, or (atspi) the
    // application's name on the accessibility bus.
    std::string windowClass;
    std::string title;
    bool xwayland = false;

    bool operator==(const FrontWindow&) const = default;
};

struct LinuxAccessibilityOptions {
    std::chrono::milliseconds callTimeout{250};
    std::chrono::milliseconds searchBudget{500};
    int searchNodeLimit = 5000;
    // For the trust question on the session bus: the first time, then once it has been
    // answered (the main thread asks it at every press and paste).
    std::chrono::milliseconds busTimeout{500};
    std::chrono::milliseconds busTimeoutOnceKnown{12};
    // nullptr: $DISPLAY.
    const char* displayName = nullptr;
    // A main-thread connection to share; nullptr: one of its own to `displayName`. Only the
    // x11 source opens or uses a display.
    std::shared_ptr<x11::X11Connection> x11Connection;
    FrontmostWindowSource frontmostSource = FrontmostWindowSource::x11;
    // For the sway source; empty: $SWAYSOCK.
    std::string swaySocket{};
};

class LinuxAccessibility final : public Accessibility {
public:
    // `sessionBus` nullptr: never trusted.
    explicit LinuxAccessibility(std::shared_ptr<DBusConnection> sessionBus,
                                LinuxAccessibilityOptions options = {});
    LinuxAccessibility(const LinuxAccessibility&) = delete;
    LinuxAccessibility& operator=(const LinuxAccessibility&) = delete;
    ~LinuxAccessibility() override;

    // ---- Accessibility ------------------------------------------------------------------------
    bool isProcessTrusted() override;
    std::optional<FrontmostApplication> frontmostApplication() override;
    AccessibleElementRef applicationElement(std::int32_t pid) override;
    std::optional<AccessibilityValue> attributeValue(const AccessibleElement& element,
                                                     std::string_view attribute) override;
    std::optional<bool> isAttributeSettable(const AccessibleElement& element,
                                            std::string_view attribute) override;

    // The active window with its title and class as X tells them; nullopt with another source.
    std::optional<X11WindowInfo> activeWindow();
    // The window in front, whatever the source.
    std::optional<FrontWindow> frontWindow();
    // Whether the window in front is an X11 window under XWayland (it takes XTest keys, not
    // Wayland ones). Only sway can tell; false with the other sources. Main thread, like the
    // rest: it asks sway each time.
    bool isFocusedWindowXWayland();
    FrontmostWindowSource frontmostSource() const noexcept { return options_.frontmostSource; }
    // The window in front, if it is `pid`'s, as an element of its own, for programs that are not
    // on the accessibility bus (pid 0: a window whose process is unknown); nullptr when `pid` is
    // not the one in front or the source names no window.
    AccessibleElementRef windowElementFor(std::int32_t pid);
    // Whether libatspi could reach the accessibility bus.
    bool atspiAvailable() const noexcept { return atspiAvailable_; }

private:
    struct Search;

    void prepareCall();
    Search newSearch();
    // Whether this application let a call time out a moment ago.
    bool isPaused(const std::string& busName);
    AccessibleElementRef makeElement(_AtspiAccessible* accessible, bool isApplication);
    _AtspiAccessible* activeWindowOf(_AtspiAccessible* application, Search& search);
    _AtspiAccessible* focusedDescendant(_AtspiAccessible* root, Search& search);
    std::optional<AccessibilityValue> focusedWindowOf(_AtspiAccessible* application);
    std::optional<AccessibilityValue> focusedElementOf(_AtspiAccessible* root, bool isApplication);
    std::optional<FrontWindow> activeFrameOnBus();
    // The process of an application on the accessibility bus (known ones by bus name).
    std::optional<std::int32_t> pidOfApplication(_AtspiAccessible* application);

    std::shared_ptr<DBusConnection> sessionBus_;
    LinuxAccessibilityOptions options_;
    RememberedAnswer<bool> trusted_;
    X11ActiveWindowReader x11_;
    std::unique_ptr<sway::SwayIpcClient> sway_;
    bool atspiAvailable_ = false;
    // Process of each application connection seen on the accessibility bus.
    std::map<std::string, std::int32_t> pidOfBusName_;
    // Applications that did not answer in time are left alone until then, by bus name.
    std::map<std::string, std::chrono::steady_clock::time_point> hungUntil_;
};

}  // namespace nupo
