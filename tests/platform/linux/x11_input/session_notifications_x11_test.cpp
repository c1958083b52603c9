// The session notifications from real buses and the real window manager: logind on a private
// bus standing in for the system bus, the screen saver on the session bus, and the active
// window. Only the owners of the services' names are believed.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "core/async/main_loop_executor.h"
#include "platform/linux/session/session_watch.h"
#include "platform/linux/x11_input/support/fake_buses.h"
#include "platform/linux/x11_input/support/x11_test_desktop.h"
#include "platform/linux/x11_input/x11_desktop_event_source.h"

namespace nupo::testing_support {
namespace {

using namespace std::chrono_literals;

constexpr const char* sessionPath = "/org/freedesktop/login1/session/_32";

// DBUS_SYSTEM_BUS_ADDRESS for the life of the object.
class SystemBusAddress {
public:
    explicit SystemBusAddress(const std::string& address) {
        if (const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) saved_ = old;
        setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    }
    ~SystemBusAddress() {
        if (saved_) {
            setenv("DBUS_SYSTEM_BUS_ADDRESS", saved_->c_str(), 1);
        } else {
            unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        }
    }

private:
    std::optional<std::string> saved_;
};

// Counts each notification, and where its handler ran.
class Observed {
public:
    Observed(MainLoopExecutor& executor, X11DesktopEventSource& source) : executor_(executor) {
        for (SessionNotification n :
             {SessionNotification::willSleep, SessionNotification::screensDidSleep,
              SessionNotification::sessionDidResignActive, SessionNotification::didActivateApplication}) {
            tokens_.push_back(source.observe(n, [this, n] {
                ++counts_[n];
                if (std::this_thread::get_id() != mainThread_) ++offMainThread_;
            }));
        }
    }

    // Waits for `count` of `n`, then a little longer for any that should not come.
    int countAfter(SessionNotification n, int count) {
        runUntil(executor_, [&] { return counts_[n] >= count; });
        runFor(executor_, 100ms);
        return counts_[n];
    }
    int total() const {
        int sum = 0;
        for (const auto& [n, count] : counts_) sum += count;
        return sum;
    }
    int offMainThread() const { return offMainThread_; }
    void stop() { tokens_.clear(); }

private:
    MainLoopExecutor& executor_;
    std::thread::id mainThread_ = std::this_thread::get_id();
    std::map<SessionNotification, int> counts_;
    int offMainThread_ = 0;
    std::vector<Registration> tokens_;
};

class LogindNotifications : public ::testing::Test {
protected:
    void emitFromLogind(const std::string& path, const std::string& interface, const std::string& member,
                        GVariant* parameters) {
        ASSERT_TRUE(logind_.emit({}, path, interface, member, parameters));
    }
    GVariant* propertiesChanged(std::optional<bool> active, bool invalidated) {
        GVariantBuilder changed;
        g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
        if (active) g_variant_builder_add(&changed, "{sv}", "Active", g_variant_new_boolean(*active));
        g_variant_builder_add(&changed, "{sv}", "IdleHint", g_variant_new_boolean(FALSE));
        GVariantBuilder gone;
        g_variant_builder_init(&gone, G_VARIANT_TYPE("as"));
        if (invalidated) g_variant_builder_add(&gone, "s", "Active");
        return g_variant_new("(sa{sv}as)", "org.freedesktop.login1.Session", &changed, &gone);
    }

    PrivateBus systemBus_;
    SystemBusAddress address_{systemBus_.address()};
    FakeLogind logind_{systemBus_.address(), sessionPath};
    MainLoopExecutor executor_;
    X11DesktopEventSource source_{executor_};
    Observed observed_{executor_, source_};
};

TEST_F(LogindNotifications, GoingToSleepIsWillSleepWakingUpIsNothing) {
    emitFromLogind("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
                   g_variant_new("(b)", FALSE));
    emitFromLogind("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
                   g_variant_new("(b)", TRUE));
    EXPECT_EQ(observed_.countAfter(SessionNotification::willSleep, 1), 1);
    EXPECT_EQ(observed_.total(), 1);
    EXPECT_EQ(observed_.offMainThread(), 0);
}

TEST_F(LogindNotifications, LockOfOurSessionResignsActiveOtherSessionsDoNot) {
    emitFromLogind("/org/freedesktop/login1/session/_99", "org.freedesktop.login1.Session", "Lock", nullptr);
    emitFromLogind(sessionPath, "org.freedesktop.login1.Session", "Lock", nullptr);
    EXPECT_EQ(observed_.countAfter(SessionNotification::sessionDidResignActive, 1), 1);
    EXPECT_EQ(observed_.total(), 1);
}

TEST_F(LogindNotifications, OurSessionBecomingInactiveResignsActive) {
    emitFromLogind(sessionPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                   propertiesChanged(true, false));
    emitFromLogind(sessionPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                   propertiesChanged(std::nullopt, false));
    emitFromLogind(sessionPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                   propertiesChanged(false, false));
    EXPECT_EQ(observed_.countAfter(SessionNotification::sessionDidResignActive, 1), 1);
    EXPECT_EQ(observed_.total(), 1);
}

TEST_F(LogindNotifications, AnActivePropertyOnlySaidToHaveChangedIsAskedFor) {
    emitFromLogind(sessionPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                   propertiesChanged(std::nullopt, true));
    runFor(executor_, 200ms);
    EXPECT_EQ(observed_.total(), 0);  // still active
    logind_.setActive(false);
    emitFromLogind(sessionPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                   propertiesChanged(std::nullopt, true));
    EXPECT_EQ(observed_.countAfter(SessionNotification::sessionDidResignActive, 1), 1);
}

TEST_F(LogindNotifications, SignalsFromAnyoneButLogindAreIgnored) {
    BusClient impostor(systemBus_.address());
    ASSERT_TRUE(impostor.connected());
    const auto sleep = [] { return g_variant_new("(b)", TRUE); };
    // Broadcast, and sent straight to each of this process's connections.
    ASSERT_TRUE(impostor.emit({}, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                              "PrepareForSleep", sleep()));
    const auto ours = impostor.connectionsOf(getpid());
    ASSERT_FALSE(ours.empty());
    for (const std::string& name : ours) {
        if (name == logind_.uniqueName()) continue;
        ASSERT_TRUE(impostor.emit(name, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                  "PrepareForSleep", sleep()));
        ASSERT_TRUE(impostor.emit(name, sessionPath, "org.freedesktop.login1.Session", "Lock", nullptr));
    }
    runFor(executor_, 200ms);
    EXPECT_EQ(observed_.total(), 0);
    // The real one still counts.
    emitFromLogind("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", sleep());
    EXPECT_EQ(observed_.countAfter(SessionNotification::willSleep, 1), 1);
}

TEST_F(LogindNotifications, NothingAfterTheObserversAreGone) {
    observed_.stop();
    EXPECT_FALSE(source_.isWatchingBuses());
    emitFromLogind("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
                   g_variant_new("(b)", TRUE));
    runFor(executor_, 200ms);
    EXPECT_EQ(observed_.total(), 0);
}

TEST(SessionBusWatch, ReachesTheBusesAndTheSessionThereAre) {
    PrivateBus systemBus;
    SystemBusAddress address(systemBus.address());
    FakeLogind logind(systemBus.address(), sessionPath);
    const auto watch = SessionWatch::ofThisSession();
    EXPECT_TRUE(watch->watchesSystemBus());
    EXPECT_TRUE(watch->watchesLoginSession());
    EXPECT_TRUE(watch->watchesSessionBus());
}

TEST(SessionBusWatch, WithoutASystemBusTheScreenSaverIsStillWatched) {
    SystemBusAddress address("unix:path=/nonexistent/system_bus_socket");
    const auto watch = SessionWatch::ofThisSession();
    EXPECT_FALSE(watch->watchesSystemBus());
    EXPECT_FALSE(watch->watchesLoginSession());
    EXPECT_TRUE(watch->watchesSessionBus());
}

TEST(SessionBusWatch, ASystemBusWithoutLogindWatchesNoSession) {
    PrivateBus systemBus;
    SystemBusAddress address(systemBus.address());
    const auto watch = SessionWatch::ofThisSession();
    EXPECT_TRUE(watch->watchesSystemBus());
    EXPECT_FALSE(watch->watchesLoginSession());
}

// ---- The screen saver on the session bus -----------------------------------------------------

class ScreenSaverNotifications : public ::testing::TestWithParam<std::string> {
protected:
    // No system bus here: the screen saver does not depend on it.
    SystemBusAddress address_{"unix:path=/nonexistent/system_bus_socket"};
    MainLoopExecutor executor_;
    X11DesktopEventSource source_{executor_};
    Observed observed_{executor_, source_};
};

TEST_P(ScreenSaverNotifications, ScreensDidSleepWhenItTurnsOn) {
    const std::string& name = GetParam();
    // The object path is the name's, with slashes.
    std::string path = "/" + name;
    for (char& c : path) c = c == '.' ? '/' : c;
    BusClient saver;
    ASSERT_TRUE(saver.ownName(name));
    ASSERT_TRUE(saver.emit({}, path, name, "ActiveChanged", g_variant_new("(b)", FALSE)));
    ASSERT_TRUE(saver.emit({}, path, name, "ActiveChanged", g_variant_new("(b)", TRUE)));
    EXPECT_EQ(observed_.countAfter(SessionNotification::screensDidSleep, 1), 1);
    EXPECT_EQ(observed_.total(), 1);
    EXPECT_EQ(observed_.offMainThread(), 0);
}

TEST_P(ScreenSaverNotifications, AnImpostorIsIgnored) {
    const std::string& name = GetParam();
    BusClient saver, impostor;
    ASSERT_TRUE(saver.ownName(name));
    ASSERT_TRUE(impostor.emit({}, "/ScreenSaver", name, "ActiveChanged", g_variant_new("(b)", TRUE)));
    for (const std::string& ours : impostor.connectionsOf(getpid())) {
        if (ours == saver.uniqueName() || ours == impostor.uniqueName()) continue;
        ASSERT_TRUE(impostor.emit(ours, "/ScreenSaver", name, "ActiveChanged", g_variant_new("(b)", TRUE)));
    }
    runFor(executor_, 200ms);
    EXPECT_EQ(observed_.total(), 0);
}

INSTANTIATE_TEST_SUITE_P(Names, ScreenSaverNotifications,
                         ::testing::Values("org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver",
                                           "org.mate.ScreenSaver", "org.cinnamon.ScreenSaver",
                                           "org.xfce.ScreenSaver"),
                         [](const auto& info) {
                             std::string name = info.param.substr(4, info.param.find('.', 4) - 4);
                             name[0] = static_cast<char>(name[0] - 'a' + 'A');
                             return name;
                         });

// The program has one watch: the key source listens to it and secure input asks it about the
// lock, and the source letting go of it leaves the lock watched.
TEST(SharedSessionWatch, OneWatchTellsTheSourceAndTheLockAlike) {
    SystemBusAddress address("unix:path=/nonexistent/system_bus_socket");
    const auto watch = SessionWatch::ofThisSession();
    MainLoopExecutor executor;
    X11DesktopEventSource source(executor, watch);
    Observed observed(executor, source);
    ASSERT_TRUE(source.isWatchingBuses());

    BusClient saver;
    ASSERT_TRUE(saver.ownName("org.freedesktop.ScreenSaver"));
    ASSERT_TRUE(saver.emit({}, "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged",
                           g_variant_new("(b)", TRUE)));
    EXPECT_EQ(observed.countAfter(SessionNotification::screensDidSleep, 1), 1);
    EXPECT_TRUE(watch->isLocked());

    observed.stop();
    EXPECT_FALSE(source.isWatchingBuses());
    ASSERT_TRUE(saver.emit({}, "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged",
                           g_variant_new("(b)", FALSE)));
    EXPECT_TRUE(runUntil(executor, [&] { return !watch->isLocked(); }));
}

// ---- Another application becoming active ------------------------------------------------------

class ActivationNotifications : public ::testing::Test {
protected:
    void SetUp() override {
        first_ = desktop_.createWindow("first application", 1);
        ASSERT_TRUE(desktop_.activate(first_));
        observed_.emplace(executor_, source_);
    }

    MainLoopExecutor executor_;
    TestDesktop desktop_;
    X11DesktopEventSource source_{executor_};
    Window first_ = None;
    std::optional<Observed> observed_;
};

TEST_F(ActivationNotifications, PostedWhenTheActiveWindowBelongsToAnotherProcess) {
    const Window sibling = desktop_.createWindow("first application, second window", 1);
    const Window second = desktop_.createWindow("second application", 2);
    const Window nameless = desktop_.createWindow("a window naming no process", 0);
    ASSERT_TRUE(desktop_.activate(first_));
    runFor(executor_, 100ms);
    ASSERT_EQ(observed_->total(), 0);

    ASSERT_TRUE(desktop_.activate(sibling));
    EXPECT_EQ(observed_->countAfter(SessionNotification::didActivateApplication, 0), 0);
    ASSERT_TRUE(desktop_.activate(second));
    EXPECT_EQ(observed_->countAfter(SessionNotification::didActivateApplication, 1), 1);
    ASSERT_TRUE(desktop_.activate(nameless));
    EXPECT_EQ(observed_->countAfter(SessionNotification::didActivateApplication, 2), 2);
    ASSERT_TRUE(desktop_.activate(first_));
    EXPECT_EQ(observed_->countAfter(SessionNotification::didActivateApplication, 3), 3);
    EXPECT_EQ(observed_->total(), 3);
    EXPECT_EQ(observed_->offMainThread(), 0);
}

TEST_F(ActivationNotifications, TheActiveWindowClosingIsNoActivation) {
    const Window second = desktop_.createWindow("second application", 2);
    ASSERT_TRUE(desktop_.activate(second));
    ASSERT_EQ(observed_->countAfter(SessionNotification::didActivateApplication, 1), 1);
    // The window manager passes through no window at all, or back to the first application.
    desktop_.destroyWindow(second);
    runFor(executor_, 200ms);
    const Window now = desktop_.activeWindow();
    EXPECT_EQ(observed_->total(), now == first_ ? 2 : 1);
}

}  // namespace
}  // namespace nupo::testing_support
