// The frontmost application and the focused element on Wayland, in the private sway session:
// foot (not on the accessibility bus), GTK dialogs of zenity (GDK_BACKEND=wayland) and a Qt line
// edit that is its own toplevel, read through sway's IPC or through the accessibility bus alone,
// and the password check on a real GTK password entry.

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "app/paste/focus_context.h"
#include "app/paste/paste_keystroke.h"
#include "platform/linux/desktop/linux_accessibility.h"
#include "platform/linux/desktop/linux_secure_input.h"
#include "platform/linux/desktop/support/desktop_test_support.h"

namespace nupo {
namespace {

using namespace std::chrono_literals;
using testing::AccessibilitySwitch;
using testing::ChildProgram;
using testing::runProgram;
using testing::waitUntil;

bool focusPid(pid_t pid) {
    return runProgram({"swaymsg", "-q", "[pid=" + std::to_string(pid) + "] focus"}) == 0;
}

std::unique_ptr<ChildProgram> startZenity(const std::string& kind, const std::string& title) {
    return std::make_unique<ChildProgram>(
        std::vector<std::string>{"env", "GDK_BACKEND=wayland", "zenity", kind, "--title=" + title});
}

class WaylandFocusTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("NUPO_WAYLAND_SESSION")) GTEST_SKIP() << "needs scripts/wayland-session";
        bus_ = DBusConnection::session();
        ASSERT_TRUE(bus_);
        trusted_ = std::make_unique<AccessibilitySwitch>(true);
        // The headless seat has no keyboard, and without one no window is ever active and no
        // field ever focused. wtype's virtual keyboard stays on the seat while it sleeps; it is
        // ended before it would press anything.
        keyboard_ = std::make_unique<ChildProgram>(
            std::vector<std::string>{"wtype", "-s", "3600000", "-k", "Shift_L"});
        ASSERT_TRUE(keyboard_->started());
    }

    std::unique_ptr<LinuxAccessibility> make(FrontmostWindowSource source, std::string swaySocket = {}) {
        LinuxAccessibilityOptions options;
        options.frontmostSource = source;
        options.swaySocket = std::move(swaySocket);
        auto accessibility = std::make_unique<LinuxAccessibility>(bus_, options);
        EXPECT_TRUE(accessibility->atspiAvailable());
        return accessibility;
    }

    // Waits until `pid` is the frontmost application; the last answer.
    static std::optional<FrontmostApplication> frontmostOnceItIs(LinuxAccessibility& accessibility,
                                                                 pid_t pid) {
        std::optional<FrontmostApplication> front;
        waitUntil(
            [&] {
                front = accessibility.frontmostApplication();
                return front && front->pid == pid;
            },
            10s);
        return front;
    }

    // The capture once `pid` is in front and its focused element is a text field.
    static std::optional<FocusContext> textFieldCaptureOf(LinuxAccessibility& accessibility, pid_t pid) {
        std::optional<FocusContext> context;
        waitUntil(
            [&] {
                context = captureFocusContext(accessibility);
                return context && context->snapshot.appPID == pid &&
                       context->snapshot.elementRole == "AXTextField";
            },
            15s);
        return context;
    }

    std::shared_ptr<DBusConnection> bus_;
    std::unique_ptr<AccessibilitySwitch> trusted_;
    std::unique_ptr<ChildProgram> keyboard_;
};

// A line edit with no window above it: on the accessibility bus the field is the application's
// only child, with no frame. The focus there is still confirmed, and leaving it still counts.
TEST_F(WaylandFocusTest, AQtFieldThatIsItsOwnToplevelIsConfirmedAndLeavingItIsNot) {
    struct Case {
        const char* name;
        FrontmostWindowSource source;
        // foot is not on the bus: sway names it, the bus alone knows nothing in front.
        FocusDecision afterLeaving;
    };
    for (const Case& c : {Case{"sway", FrontmostWindowSource::sway, FocusDecision::moved},
                          Case{"atspi", FrontmostWindowSource::atspi, FocusDecision::uncertain}}) {
        SCOPED_TRACE(c.name);
        auto accessibility = make(c.source);
        ChildProgram field({"env", "QT_QPA_PLATFORM=wayland", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1",
                            NUPO_WAYLAND_QT_FIELD, "--bare", "--app-id", "nupo-bare-field"});
        ChildProgram foot({"foot", "sh", "-c", "sleep 60"});
        ASSERT_TRUE(field.started() && foot.started());

        ASSERT_TRUE(waitUntil([&] { return focusPid(field.pid()); }));
        const auto expected = textFieldCaptureOf(*accessibility, field.pid());
        ASSERT_TRUE(expected && expected->snapshot.elementRole == "AXTextField");
        EXPECT_EQ(expected->snapshot.isEditable, true);
        EXPECT_EQ(expected->snapshot.windowTitle, "Qt field");
        EXPECT_TRUE(expected->windowElement);
        EXPECT_EQ(expected->evaluateTransition(captureFocusContext(*accessibility)), FocusDecision::allow);

        ASSERT_TRUE(waitUntil([&] { return focusPid(foot.pid()); }));
        FocusDecision decision = FocusDecision::allow;
        EXPECT_TRUE(waitUntil([&] {
            decision = expected->evaluateTransition(captureFocusContext(*accessibility));
            return decision != FocusDecision::allow;
        }));
        EXPECT_EQ(decision, c.afterLeaving);
    }
}

TEST_F(WaylandFocusTest, AQtPasswordFieldThatIsItsOwnToplevelIsSecure) {
    auto accessibility = make(FrontmostWindowSource::sway);
    LinuxSecureInput secureInput(*accessibility, nullptr);
    ChildProgram field({"env", "QT_QPA_PLATFORM=wayland", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1",
                        NUPO_WAYLAND_QT_FIELD, "--bare", "--password"});
    ASSERT_TRUE(field.started());
    ASSERT_TRUE(waitUntil([&] { return focusPid(field.pid()); }));
    const auto context = textFieldCaptureOf(*accessibility, field.pid());
    ASSERT_TRUE(context && context->snapshot.elementRole == "AXTextField");
    EXPECT_EQ(context->snapshot.elementSubrole, "AXSecureTextField");
    EXPECT_TRUE(secureInput.isPasswordFieldFocused());
}

TEST_F(WaylandFocusTest, TheSessionPicksSway) {
    EXPECT_EQ(frontmostWindowSourceForSession(), FrontmostWindowSource::sway);
}

TEST_F(WaylandFocusTest, SwayNamesFootAndTheGtkDialogAndTheCaptureFollows) {
    auto accessibility = make(FrontmostWindowSource::sway);
    ChildProgram foot({"foot", "sh", "-c", "sleep 60"});
    auto gtk = startZenity("--entry", "Wayland entry");
    ASSERT_TRUE(foot.started() && gtk->started());

    ASSERT_TRUE(waitUntil([&] { return focusPid(foot.pid()); }));
    auto front = frontmostOnceItIs(*accessibility, foot.pid());
    ASSERT_TRUE(front);
    EXPECT_EQ(front->windowClass, "foot");
    EXPECT_FALSE(accessibility->isFocusedWindowXWayland());
    // foot is not on the accessibility bus: its window stands for it, so a paste can be confirmed.
    const auto footContext = captureFocusContext(*accessibility);
    ASSERT_TRUE(footContext);
    EXPECT_EQ(footContext->snapshot.appPID, foot.pid());
    EXPECT_TRUE(footContext->focusedElement);
    EXPECT_EQ(footContext->evaluateTransition(captureFocusContext(*accessibility)), FocusDecision::allow);

    ASSERT_TRUE(waitUntil([&] { return focusPid(gtk->pid()); }));
    front = frontmostOnceItIs(*accessibility, gtk->pid());
    ASSERT_TRUE(front);
    EXPECT_EQ(front->windowClass, "zenity");
    std::optional<FocusContext> context;
    ASSERT_TRUE(waitUntil(
        [&] {
            context = captureFocusContext(*accessibility);
            return context && context->snapshot.appPID == gtk->pid() &&
                   context->snapshot.elementRole == "AXTextField";
        },
        15s));
    EXPECT_EQ(context->snapshot.isEditable, true);
    EXPECT_EQ(context->snapshot.windowTitle, "Wayland entry");
    EXPECT_EQ(footContext->evaluateTransition(context), FocusDecision::moved);
}

// With NUPO_WAYLAND_XWAYLAND=1 the session runs XWayland too.
TEST_F(WaylandFocusTest, AnXWaylandTerminalIsNamedByItsXClassAndSaysSo) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs NUPO_WAYLAND_XWAYLAND=1 scripts/wayland-session";
    auto accessibility = make(FrontmostWindowSource::sway);
    ChildProgram xterm({"xterm", "-T", "nupo xterm"});
    ChildProgram foot({"foot", "sh", "-c", "sleep 60"});
    ASSERT_TRUE(xterm.started() && foot.started());

    ASSERT_TRUE(waitUntil([&] { return focusPid(xterm.pid()); }));
    const auto front = frontmostOnceItIs(*accessibility, xterm.pid());
    ASSERT_TRUE(front);
    EXPECT_EQ(front->windowClass, "xterm XTerm");
    EXPECT_TRUE(accessibility->isFocusedWindowXWayland());
    EXPECT_EQ(pasteKeystrokeFor(front->windowClass).viaPrimarySelection, true) << "xterm pastes PRIMARY";

    ASSERT_TRUE(waitUntil([&] { return focusPid(foot.pid()); }));
    ASSERT_TRUE(frontmostOnceItIs(*accessibility, foot.pid()));
    EXPECT_FALSE(accessibility->isFocusedWindowXWayland());
}

TEST_F(WaylandFocusTest, TheAccessibilityBusAloneKnowsTheActiveGtkFrame) {
    auto accessibility = make(FrontmostWindowSource::atspi);
    auto gtk = startZenity("--entry", "Bus entry");
    ASSERT_TRUE(gtk->started());
    ASSERT_TRUE(waitUntil([&] { return focusPid(gtk->pid()); }));
    const auto front = frontmostOnceItIs(*accessibility, gtk->pid());
    ASSERT_TRUE(front);
    EXPECT_EQ(front->windowClass, "zenity") << "the application's name on the bus";
    EXPECT_FALSE(accessibility->isFocusedWindowXWayland());

    // A program that is not on the bus takes the focus: no frame says it is active any more.
    ChildProgram foot({"foot", "sh", "-c", "sleep 60"});
    ASSERT_TRUE(waitUntil([&] { return focusPid(foot.pid()); }));
    EXPECT_TRUE(waitUntil([&] { return !accessibility->frontmostApplication(); }, 10s));
}

TEST_F(WaylandFocusTest, WithoutSwayTheBusStandsIn) {
    auto accessibility = make(FrontmostWindowSource::sway, "/nonexistent/sway-ipc.sock");
    auto gtk = startZenity("--entry", "No sway");
    ASSERT_TRUE(gtk->started());
    ASSERT_TRUE(waitUntil([&] { return focusPid(gtk->pid()); }));
    const auto front = frontmostOnceItIs(*accessibility, gtk->pid());
    ASSERT_TRUE(front);
    EXPECT_EQ(front->windowClass, "zenity");
}

TEST_F(WaylandFocusTest, AGtkPasswordEntryIsSecureAndAnEntryIsNot) {
    auto accessibility = make(FrontmostWindowSource::sway);
    LinuxSecureInput secureInput(*accessibility, nullptr);
    for (const auto& [kind, secure] : {std::pair{"--password", true}, std::pair{"--entry", false}}) {
        SCOPED_TRACE(kind);
        auto gtk = startZenity(kind, std::string("Secure ") + kind);
        ASSERT_TRUE(gtk->started());
        ASSERT_TRUE(waitUntil([&] { return focusPid(gtk->pid()); }));
        ASSERT_TRUE(waitUntil(
            [&] {
                const auto context = captureFocusContext(*accessibility);
                return context && context->snapshot.appPID == gtk->pid() &&
                       context->snapshot.elementRole == "AXTextField";
            },
            15s));
        EXPECT_EQ(secureInput.isPasswordFieldFocused(), secure);
        EXPECT_EQ(secureInput.isSecureEventInputEnabled(), secure);
    }
}

}  // namespace
}  // namespace nupo
