#pragma once
// The paste path as the program puts it together (composition root): PasteController over the
// X11 CLIPBOARD and PRIMARY pasteboards, the XTest key synthesizer, the AT-SPI accessibility and
// the secure input built on it, on a main loop of the test's. Around it, what a person and other
// programs do: fields to paste into, selections owned by other clients, reads from outside.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/paste/paste_controller.h"
#include "core/async/main_loop_executor.h"
#include "platform/linux/desktop/linux_accessibility.h"
#include "platform/linux/desktop/linux_secure_input.h"
#include "platform/linux/desktop/support/desktop_test_support.h"
#include "platform/linux/glib/dbus_connection.h"
#include "platform/linux/session/session_watch.h"
#include "platform/linux/x11_clipboard/support/child_process.h"
#include "platform/linux/x11_clipboard/x11_pasteboard.h"
#include "platform/linux/x11_input/support/x11_test_desktop.h"
#include "platform/linux/x11_input/x11_key_synthesizer.h"

namespace nupo::paste_path_test {

// The real services, wired as the program wires them. The accessibility bus is switched on for
// the object's life (the paste sends keys only to a desktop that lets it look at the focus).
class PastePath {
public:
    // `focusPort` puts another accessibility port (over the real one) under the controller's
    // focus capture; none: the real one.
    using FocusPort = std::function<std::unique_ptr<Accessibility>(LinuxAccessibility&)>;
    explicit PastePath(const FocusPort& focusPort = {});
    PastePath(const PastePath&) = delete;
    PastePath& operator=(const PastePath&) = delete;
    ~PastePath();

    MainLoopExecutor& executor() { return executor_; }
    PasteController& controller() { return *controller_; }
    X11Pasteboard& clipboard() { return *clipboard_; }
    X11Pasteboard& primary() { return *primary_; }
    LinuxAccessibility& accessibility() { return *accessibility_; }

    // Starts one paste on the main loop (run the loop to let it go on).
    TaskHandle<PasteResult> startPaste(std::string text, bool restoreClipboard,
                                       std::optional<FocusContext> expectedFocus);
    // One paste run to its end; nullopt when it had not ended after `limit`.
    std::optional<PasteResult> paste(std::string text, bool restoreClipboard,
                                     std::optional<FocusContext> expectedFocus,
                                     std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Runs the main loop until no restore is scheduled any more; false after `limit`.
    bool waitForRestore(std::chrono::milliseconds limit = std::chrono::seconds(4));

    // The focus once the window manager has `pid` in front and the capture is what `accept`
    // wants (by default: AT-SPI shows a focused element); nullopt after `limit`.
    std::optional<FocusContext> focusOf(std::int32_t pid,
                                        const std::function<bool(const FocusContext&)>& accept = {},
                                        std::chrono::milliseconds limit = std::chrono::seconds(10));

private:
    MainLoopExecutor executor_;
    std::shared_ptr<DBusConnection> sessionBus_;
    std::unique_ptr<testing::AccessibilitySwitch> trust_;
    std::unique_ptr<LinuxAccessibility> accessibility_;
    std::unique_ptr<Accessibility> focusPort_;
    std::shared_ptr<const SessionWatch> screenLock_;
    std::unique_ptr<LinuxSecureInput> secureInput_;
    std::unique_ptr<X11KeySynthesizer> keys_;
    std::unique_ptr<X11Pasteboard> clipboard_;
    std::unique_ptr<X11Pasteboard> primary_;
    std::unique_ptr<PasteController> controller_;
};

// What another program reads from "clipboard" or "primary" under `type`, with xclip; nullopt
// when xclip fails (nobody owns it, the type is refused).
std::optional<std::string> readFromOutside(const std::string& selection, const std::string& type);
// The targets another program is offered, in the owner's order.
std::vector<std::string> targetsFromOutside(const std::string& selection);

// The shown top-level window of process `pid` (xdotool); 0 when it has none.
unsigned long windowOfProcess(std::int32_t pid);

// The text of the focused accessible of process `pid`, read through AT-SPI; nullopt when it
// has none or does not answer. libatspi must be set up (a LinuxAccessibility does it).
std::optional<std::string> focusedTextOf(std::int32_t pid);

// A file in the temporary folder, removed when the object goes.
class TempFile {
public:
    explicit TempFile(std::string_view contents = {});
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();
    const std::string& path() const { return path_; }
    std::optional<std::string> read() const;

private:
    std::string path_;
};

// xclip holding "clipboard" or "primary" with `text` until it loses it or the object goes.
class XclipOwner {
public:
    XclipOwner(const std::string& selection, std::string_view text, const std::string& type = "UTF8_STRING");
    // Whether it took the selection.
    bool owns() const { return owns_; }

private:
    TempFile file_;
    std::unique_ptr<x11_test::ChildProcess> process_;
    bool owns_ = false;
};

// The Qt program with one line edit (the key synthesizer's paste target), as another
// application: its field has the keyboard focus once ready() says so, and it reports every
// change of the field's text.
class QtLineEdit {
public:
    QtLineEdit();
    bool ready();
    std::int32_t pid() const { return process_.pid(); }
    // The next text the field reports; nullopt when none comes within `timeout`.
    std::optional<std::string> nextText(std::chrono::milliseconds timeout = std::chrono::seconds(3));
    // Texts as they come until one is `expected`; the last one seen (empty when none came).
    std::string textOnceItIs(const std::string& expected);

private:
    testing_support::ChildProcess process_;
};

}  // namespace nupo::paste_path_test
