// Focus capture on a real desktop: a Qt window of our own, a Qt line edit that is its own
// toplevel and GTK dialogs (zenity), read through the X window manager and AT-SPI, compared by
// the application's own capture code.

#include <signal.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>

#include "app/paste/focus_context.h"
#include "platform/linux/desktop/linux_accessibility.h"
#include "platform/linux/desktop/linux_secure_input.h"
#include "platform/linux/desktop/support/desktop_test_support.h"

namespace nupo {
namespace {

using namespace std::chrono_literals;
using testing::AccessibilitySwitch;
using testing::ChildProgram;
using testing::waitUntil;

struct QtWindow {
    std::unique_ptr<ChildProgram> program;
    std::int32_t pid = 0;
    unsigned long window = 0;
};

class FocusCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::inDesktopSession()) GTEST_SKIP() << "needs scripts/desktop-session";
        bus_ = DBusConnection::session();
        ASSERT_TRUE(bus_);
        trusted_ = std::make_unique<AccessibilitySwitch>(true);
        accessibility_ = std::make_unique<LinuxAccessibility>(bus_);
        ASSERT_TRUE(accessibility_->atspiAvailable());
    }

    QtWindow startQtWindow(const std::string& title) {
        QtWindow window;
        window.program = std::make_unique<ChildProgram>(
            std::vector<std::string>{NUPO_DESKTOP_TEST_WINDOW, "--window-title", title});
        EXPECT_TRUE(window.program->started());
        const auto ready = window.program->waitForLine("ready ");
        EXPECT_TRUE(ready) << "the test window did not come up";
        if (ready) {
            std::istringstream words(ready->substr(6));
            words >> window.pid >> window.window;
        }
        return window;
    }

    // Asks the window for the focus on `widget` and waits until it has it.
    static void focus(QtWindow& window, const std::string& widget) {
        ASSERT_TRUE(window.program->writeLine("focus " + widget));
        const auto answer = window.program->waitForLine("focused " + widget, 5s);
        ASSERT_TRUE(answer) << "no focus on " << widget;
    }

    // The focus once `pid` is in front and its focused element can be seen.
    std::optional<FocusContext> captureOf(std::int32_t pid) {
        std::optional<FocusContext> context;
        waitUntil(
            [&] {
                context = captureFocusContext(*accessibility_);
                return context && context->snapshot.appPID == pid && context->focusedElement;
            },
            10s);
        return context;
    }

    std::shared_ptr<DBusConnection> bus_;
    std::unique_ptr<AccessibilitySwitch> trusted_;
    std::unique_ptr<LinuxAccessibility> accessibility_;
};

TEST_F(FocusCaptureTest, QtFieldsButtonAndTextAreaAreDescribedInTheAxVocabulary) {
    QtWindow window = startQtWindow("Qt fields");
    LinuxSecureInput secureInput(*accessibility_, nullptr);
    struct Case {
        std::string widget;
        std::string role;
        std::optional<std::string> subrole;
        std::optional<bool> editable;
    };
    const std::vector<Case> cases = {
        {"plain", "AXTextField", std::nullopt, true},
        {"password", "AXTextField", "AXSecureTextField", true},
        {"notes", "AXTextArea", std::nullopt, true},
        {"button", "AXButton", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.widget);
        focus(window, c.widget);
        std::optional<FocusContext> context;
        ASSERT_TRUE(waitUntil(
            [&] {
                context = captureFocusContext(*accessibility_);
                return context && context->snapshot.appPID == window.pid &&
                       context->snapshot.elementRole == c.role;
            },
            10s));
        const FocusSnapshot& s = context->snapshot;
        EXPECT_TRUE(s.hasAccessibility);
        EXPECT_EQ(s.windowTitle, "Qt fields");
        EXPECT_TRUE(s.windowToken);
        EXPECT_TRUE(s.elementToken);
        EXPECT_EQ(s.elementSubrole, c.subrole);
        EXPECT_EQ(s.isEditable, c.editable);
        EXPECT_TRUE(context->windowElement);
        EXPECT_EQ(secureInput.isSecureEventInputEnabled(), c.subrole == "AXSecureTextField");
    }
}

TEST_F(FocusCaptureTest, TheSameFieldTwiceIsAllowedAnotherFieldHasMovedAButtonIsNotEditable) {
    QtWindow window = startQtWindow("Qt compare");
    focus(window, "plain");
    const auto first = captureOf(window.pid);
    ASSERT_TRUE(first);
    const auto again = captureFocusContext(*accessibility_);
    ASSERT_TRUE(again);
    EXPECT_TRUE(first->focusedElement->isSameElement(*again->focusedElement));
    EXPECT_EQ(first->focusedElement->identityHash(), again->focusedElement->identityHash());
    EXPECT_TRUE(first->windowElement->isSameElement(*again->windowElement));
    EXPECT_EQ(first->evaluateTransition(again), FocusDecision::allow);

    focus(window, "second");
    std::optional<FocusContext> other;
    ASSERT_TRUE(waitUntil(
        [&] {
            other = captureFocusContext(*accessibility_);
            return other && other->focusedElement &&
                   !other->focusedElement->isSameElement(*first->focusedElement);
        },
        10s));
    EXPECT_TRUE(other->windowElement->isSameElement(*first->windowElement));
    EXPECT_EQ(first->evaluateTransition(other), FocusDecision::moved);

    focus(window, "button");
    std::optional<FocusContext> button;
    ASSERT_TRUE(waitUntil(
        [&] {
            button = captureFocusContext(*accessibility_);
            return button && button->snapshot.elementRole == "AXButton";
        },
        10s));
    EXPECT_EQ(first->evaluateTransition(button), FocusDecision::notEditable);
}

TEST_F(FocusCaptureTest, ApplicationElementsOfOneProcessAreTheSameElementAndOthersAreNot) {
    QtWindow a = startQtWindow("Qt one");
    QtWindow b = startQtWindow("Qt two");
    AccessibleElementRef first;
    ASSERT_TRUE(
        waitUntil([&] { return (first = accessibility_->applicationElement(a.pid)) != nullptr; }, 10s));
    const AccessibleElementRef second = accessibility_->applicationElement(a.pid);
    AccessibleElementRef other;
    ASSERT_TRUE(
        waitUntil([&] { return (other = accessibility_->applicationElement(b.pid)) != nullptr; }, 10s));
    ASSERT_TRUE(second);
    EXPECT_TRUE(first->isSameElement(*second));
    EXPECT_EQ(first->identityHash(), second->identityHash());
    EXPECT_FALSE(first->isSameElement(*other));
    EXPECT_EQ(accessibility_->attributeValue(*first, "AXRole"),
              AccessibilityValue{std::string("AXApplication")});
    EXPECT_EQ(accessibility_->applicationElement(999999), nullptr);
    // Our own windows are never asked: they would have to answer on the thread that waits.
    EXPECT_EQ(accessibility_->applicationElement(::getpid()), nullptr);
}

TEST_F(FocusCaptureTest, AnotherApplicationBecomingActiveIsSeenAndCountsAsMoved) {
    QtWindow a = startQtWindow("Qt first");
    focus(a, "plain");
    const auto before = captureOf(a.pid);
    ASSERT_TRUE(before);
    EXPECT_EQ(accessibility_->frontmostApplication()->pid, a.pid);

    QtWindow b = startQtWindow("Qt second");
    ASSERT_TRUE(testing::activateWindow(b.window));
    ASSERT_TRUE(waitUntil([&] {
        const auto front = accessibility_->frontmostApplication();
        return front && front->pid == b.pid;
    }));
    const auto front = accessibility_->frontmostApplication();
    EXPECT_THAT(front->windowClass, ::testing::HasSubstr("nupo_desktop_test_window"));
    const auto after = captureOf(b.pid);
    ASSERT_TRUE(after);
    EXPECT_EQ(before->evaluateTransition(after), FocusDecision::moved);

    ASSERT_TRUE(testing::activateWindow(a.window));
    const auto back = captureOf(a.pid);
    ASSERT_TRUE(back);
    EXPECT_EQ(before->evaluateTransition(back), FocusDecision::allow);
}

TEST_F(FocusCaptureTest, GtkEntryAndPasswordDialogsOfZenity) {
    struct Case {
        std::vector<std::string> argv;
        std::optional<std::string> subrole;
        bool secure;
    };
    const std::vector<Case> cases = {
        {{"zenity", "--entry", "--title=GTK entry", "--text=Name"}, std::nullopt, false},
        {{"zenity", "--password", "--title=GTK password"}, "AXSecureTextField", true},
    };
    LinuxSecureInput secureInput(*accessibility_, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argv[1]);
        ChildProgram zenity(c.argv);
        ASSERT_TRUE(zenity.started());
        std::optional<FocusContext> context;
        ASSERT_TRUE(waitUntil(
            [&] {
                context = captureFocusContext(*accessibility_);
                return context && context->snapshot.appPID == zenity.pid() &&
                       context->snapshot.elementRole == "AXTextField";
            },
            15s));
        EXPECT_EQ(context->snapshot.elementSubrole, c.subrole);
        EXPECT_EQ(context->snapshot.isEditable, true);
        EXPECT_TRUE(context->snapshot.windowTitle);
        EXPECT_EQ(secureInput.isSecureEventInputEnabled(), c.secure);
        const auto again = captureFocusContext(*accessibility_);
        EXPECT_EQ(context->evaluateTransition(again), FocusDecision::allow);
    }
}

// No frame above the field on the accessibility bus: the field is the application's only child.
TEST_F(FocusCaptureTest, AQtFieldThatIsItsOwnToplevelIsConfirmedAndItsPasswordKindIsSecure) {
    LinuxSecureInput secureInput(*accessibility_, nullptr);
    for (const bool password : {false, true}) {
        SCOPED_TRACE(password ? "password" : "plain");
        std::vector<std::string> argv = {"env", "QT_QPA_PLATFORM=xcb", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1",
                                         NUPO_WAYLAND_QT_FIELD, "--bare"};
        if (password) argv.emplace_back("--password");
        ChildProgram field(argv);
        ASSERT_TRUE(field.started());
        std::optional<FocusContext> context;
        ASSERT_TRUE(waitUntil(
            [&] {
                context = captureFocusContext(*accessibility_);
                return context && context->snapshot.appPID == field.pid() &&
                       context->snapshot.elementRole == "AXTextField";
            },
            15s));
        EXPECT_EQ(context->snapshot.isEditable, true);
        EXPECT_EQ(context->snapshot.windowTitle, "Qt field");
        EXPECT_EQ(context->evaluateTransition(captureFocusContext(*accessibility_)), FocusDecision::allow);
        EXPECT_EQ(secureInput.isSecureEventInputEnabled(), password);
    }
}

TEST_F(FocusCaptureTest, WithoutTheAccessibilityBusSwitchedOnOnlyTheProcessIsKnown) {
    QtWindow window = startQtWindow("Qt untrusted");
    focus(window, "plain");
    AccessibilitySwitch off(false);
    ASSERT_FALSE(accessibility_->isProcessTrusted());
    const auto context = captureFocusContext(*accessibility_);
    ASSERT_TRUE(context);
    EXPECT_EQ(context->snapshot.appPID, window.pid);
    EXPECT_FALSE(context->snapshot.hasAccessibility);
    EXPECT_FALSE(context->snapshot.elementRole);
    EXPECT_FALSE(context->focusedElement);
}

TEST_F(FocusCaptureTest, AnApplicationThatHangsCostsOneShortTimeoutAndGivesNoElement) {
    QtWindow window = startQtWindow("Qt hangs");
    focus(window, "plain");
    ASSERT_TRUE(captureOf(window.pid));
    ASSERT_EQ(::kill(window.pid, SIGSTOP), 0);
    const auto started = std::chrono::steady_clock::now();
    const auto context = captureFocusContext(*accessibility_);
    const auto took = std::chrono::steady_clock::now() - started;
    ::kill(window.pid, SIGCONT);
    ASSERT_TRUE(context);
    EXPECT_EQ(context->snapshot.appPID, window.pid);
    EXPECT_FALSE(context->focusedElement);
    // Not a speed figure: without the bound libdbus would wait 25 s for an answer.
    EXPECT_LT(took, 5s);
    std::printf("capture of a stopped application: %.0f ms\n",
                std::chrono::duration<double, std::milli>(took).count());
}

TEST_F(FocusCaptureTest, AWindowThatIsGoneIsAnAbsentAnswerNotTheEnd) {
    X11ActiveWindowReader reader;
    ASSERT_TRUE(reader.connected());
    EXPECT_FALSE(reader.describeWindow(0x7ffffffe));
    QtWindow gone = startQtWindow("Qt gone");
    ASSERT_TRUE(waitUntil([&] { return reader.activeWindow() && reader.activeWindow()->pid == gone.pid; }));
    const unsigned long id = gone.window;
    gone.program->stop();
    EXPECT_FALSE(reader.describeWindow(id));
    // The connection goes on answering.
    EXPECT_TRUE(reader.connected());
    QtWindow next = startQtWindow("Qt next");
    ASSERT_TRUE(waitUntil([&] { return reader.activeWindow() && reader.activeWindow()->pid == next.pid; }));
    EXPECT_EQ(reader.activeWindow()->title, "Qt next");
}

}  // namespace
}  // namespace nupo
