#pragma once
// The accessibility port on an X11 desktop. The frontmost application is the window manager's
// active window (EWMH: its _NET_WM_PID and WM_CLASS); trust is the AT-SPI bus being switched
// on (org.a11y.Status.IsEnabled); elements are AT-SPI accessibles read through libatspi, their
// roles and states translated into the AX vocabulary by the table of atspi_roles.h:
//
//   "AXFocusedWindow"     of an application: its active window (state ACTIVE), else the
//                         window holding its focused element
//   "AXFocusedUIElement"  of an application or window: the descendant with state FOCUSED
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
    // A main-thread connection to share; nullptr: one of its own to `displayName`.
    std::shared_ptr<x11::X11Connection> x11Connection;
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

    // The active window with its title and class as X tells them (for the desktop events).
    std::optional<X11WindowInfo> activeWindow();
    // The active window of `pid` as an element of its own, for programs that are not on the
    // accessibility bus (pid 0: a window whose process is unknown); nullptr when `pid` is not
    // the one in front.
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
    _AtspiAccessible* topLevelAncestor(_AtspiAccessible* application, _AtspiAccessible* descendant,
                                       Search& search);
    std::optional<AccessibilityValue> focusedWindowOf(_AtspiAccessible* application);
    std::optional<AccessibilityValue> focusedElementOf(_AtspiAccessible* root, bool isApplication);

    std::shared_ptr<DBusConnection> sessionBus_;
    LinuxAccessibilityOptions options_;
    RememberedAnswer<bool> trusted_;
    X11ActiveWindowReader x11_;
    bool atspiAvailable_ = false;
    // Process of each application connection seen on the accessibility bus.
    std::map<std::string, std::int32_t> pidOfBusName_;
    // Applications that did not answer in time are left alone until then, by bus name.
    std::map<std::string, std::chrono::steady_clock::time_point> hungUntil_;
};

}  // namespace nupo
