// The Wayland event source in the private sway session: application switches made with
// swaymsg between real clients (foot, GTK dialogs), seen through sway's IPC and through the
// accessibility bus alone, and a screen saver's notification through the session watch. The
// session has no input devices, so keys are not part of this (the stand-in tests show them).

#include "platform/linux/wayland_input/wayland_desktop_event_source.h"

#include <gio/gio.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "core/async/main_loop_executor.h"
#include "platform/linux/desktop/support/desktop_test_support.h"
#include "platform/linux/glib/dbus_connection.h"
#include "platform/linux/session/session_watch.h"

namespace nupo {
namespace {

using namespace std::chrono_literals;
using testing::AccessibilitySwitch;
using testing::ChildProgram;
using testing::runProgram;
using testing::waitUntil;

class WaylandSessionSource : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("NUPO_WAYLAND_SESSION")) GTEST_SKIP() << "needs scripts/wayland-session";
        swaySocket_ = std::getenv("SWAYSOCK") ? std::getenv("SWAYSOCK") : "";
        ASSERT_FALSE(swaySocket_.empty());
    }

    bool focusPid(pid_t pid) {
        return runProgram({"swaymsg", "-q", "-s", swaySocket_, "[pid=" + std::to_string(pid) + "] focus"}) ==
               0;
    }

    static std::unique_ptr<ChildProgram> startZenity(const std::string& title) {
        return std::make_unique<ChildProgram>(std::vector<std::string>{
            "env", "GDK_BACKEND=wayland", "zenity", "--entry", "--title=" + title, "--text=" + title});
    }

    // Runs the main executor until `condition` holds (at most 10 s).
    bool runUntil(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        bool held = false;
        while (!held && std::chrono::steady_clock::now() < deadline) {
            bool ticked = false;
            executor_.postAfter(20ms, [&] { ticked = true; });
            executor_.runUntil([&] { return ticked; });
            held = condition();
        }
        return held;
    }

    // Runs what comes for a moment.
    void settle() {
        const auto until = std::chrono::steady_clock::now() + 300ms;
        runUntil([&] { return std::chrono::steady_clock::now() >= until; });
    }

    // Focuses `pid` until the source has reported a switch, for a client that may still be
    // mapping its window.
    bool switchTo(pid_t pid, int& switches) {
        const int before = switches;
        return runUntil([&] {
            if (switches > before) return true;
            focusPid(pid);
            return false;
        });
    }

    MainLoopExecutor executor_;
    std::string swaySocket_;
};

TEST_F(WaylandSessionSource, SwayFocusSwitchesAreApplicationActivations) {
    ChildProgram foot({"foot", "sh", "-c", "sleep 60"});
    auto gtk = startZenity("sway switch");
    ASSERT_TRUE(foot.started() && gtk->started());
    // Both windows mapped, the GTK one in front.
    ASSERT_TRUE(waitUntil([&] { return focusPid(foot.pid()) && focusPid(gtk->pid()); }));
    WaylandDesktopEventSource source(executor_, std::make_shared<SessionWatch>(nullptr, nullptr));
    EXPECT_EQ(source.activationSource(), "sway");
    EXPECT_NE(source.inputAccess().state, evdev::InputAccessReport::State::reading) << "no /dev/input here";
    EXPECT_FALSE(source.inputAccess().reason.empty());
    int switches = 0;
    auto observer = source.observe(SessionNotification::didActivateApplication, [&] { ++switches; });

    settle();
    EXPECT_EQ(switches, 0) << "what is in front at the start is no switch";
    ASSERT_TRUE(switchTo(foot.pid(), switches));
    ASSERT_TRUE(switchTo(gtk->pid(), switches));
    ASSERT_TRUE(switchTo(foot.pid(), switches));
    const int now = switches;
    focusPid(foot.pid());
    settle();
    EXPECT_EQ(switches, now) << "focusing what is in front is no switch";
}

TEST_F(WaylandSessionSource, WithoutSwayTheAccessibilityBusReportsGtkActivations) {
    AccessibilitySwitch trusted(true);
    // The headless seat has no keyboard, and without one no window is ever active. wtype's
    // virtual keyboard stays on the seat while it sleeps, and is ended before it presses anything.
    ChildProgram keyboard({"wtype", "-s", "3600000", "-k", "Shift_L"});
    auto first = startZenity("bus first");
    auto second = startZenity("bus second");
    ASSERT_TRUE(keyboard.started() && first->started() && second->started());
    ASSERT_TRUE(waitUntil([&] { return focusPid(second->pid()) && focusPid(first->pid()); }));

    unsetenv("SWAYSOCK");
    WaylandDesktopEventSource source(executor_, std::make_shared<SessionWatch>(nullptr, nullptr));
    setenv("SWAYSOCK", swaySocket_.c_str(), 1);
    ASSERT_EQ(source.activationSource(), "accessibility bus");
    int switches = 0;
    auto observer = source.observe(SessionNotification::didActivateApplication, [&] { ++switches; });

    // The bus tells no state at the start, only changes: the first is a switch already.
    ASSERT_TRUE(switchTo(second->pid(), switches));
    ASSERT_TRUE(switchTo(first->pid(), switches));
    ASSERT_TRUE(switchTo(second->pid(), switches));
}

TEST_F(WaylandSessionSource, AScreenSaverTurningOnIsScreensDidSleep) {
    const auto bus = DBusConnection::session();
    ASSERT_TRUE(bus);
    const auto owned =
        bus->call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                  g_variant_new("(su)", "org.freedesktop.ScreenSaver", 4u), G_VARIANT_TYPE("(u)"), 1s);
    ASSERT_TRUE(owned);
    auto watch = std::make_shared<SessionWatch>(DBusConnection::session(), nullptr,
                                                SessionWatchOptions{100ms, 1500ms});
    WaylandDesktopEventSource source(executor_, watch);
    int sleeps = 0;
    auto observer = source.observe(SessionNotification::screensDidSleep, [&] { ++sleeps; });
    ASSERT_TRUE(runUntil([&] {
        g_dbus_connection_emit_signal(bus->get(), nullptr, "/org/freedesktop/ScreenSaver",
                                      "org.freedesktop.ScreenSaver", "ActiveChanged",
                                      g_variant_new("(b)", TRUE), nullptr);
        return sleeps > 0;
    }));
    EXPECT_TRUE(watch->isLocked());
}

}  // namespace
}  // namespace nupo
