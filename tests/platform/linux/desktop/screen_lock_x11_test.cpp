// The screen lock as the session's services tell it: a screen saver and a logind of our own on
// the session bus, answering and signalling as the real ones do.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/fake/fake_accessibility.h"
#include "platform/linux/desktop/linux_secure_input.h"
#include "platform/linux/desktop/support/bus_service.h"
#include "platform/linux/desktop/support/desktop_test_support.h"
#include "platform/linux/session/session_watch.h"

namespace nupo {
namespace {

using namespace std::chrono_literals;
using testing::BusService;
using testing::waitUntil;

constexpr const char* screenSaverXml =
    "<node><interface name='org.freedesktop.ScreenSaver'>"
    "<method name='GetActive'><arg type='b' direction='out'/></method>"
    "<signal name='ActiveChanged'><arg type='b'/></signal>"
    "</interface></node>";
constexpr const char* loginManagerXml =
    "<node><interface name='org.freedesktop.login1.Manager'>"
    "<method name='GetSession'><arg type='s' direction='in'/><arg type='o' direction='out'/></method>"
    "</interface></node>";
constexpr const char* loginSessionXml =
    "<node><interface name='org.freedesktop.login1.Session'>"
    "<property name='LockedHint' type='b' access='read'/>"
    "</interface></node>";
constexpr const char* sessionPath = "/org/freedesktop/login1/session/test";

class FakeScreenSaver {
public:
    explicit FakeScreenSaver(bool active)
        : active_(active),
          service_("org.freedesktop.ScreenSaver", {{"/org/freedesktop/ScreenSaver", screenSaverXml}},
                   [this](const std::string&, const std::string& method, GVariant*) -> GVariant* {
                       if (method != "GetActive") return nullptr;
                       return g_variant_new("(b)", active_.load());
                   }) {}

    bool ready() const { return service_.ready(); }
    void setActive(bool active) {
        active_ = active;
        service_.emit("/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged",
                      g_variant_new("(b)", active));
    }
    BusService& service() { return service_; }

private:
    std::atomic<bool> active_;
    BusService service_;
};

class FakeLogin {
public:
    explicit FakeLogin(bool locked)
        : locked_(locked),
          service_(
              "org.freedesktop.login1",
              {{"/org/freedesktop/login1", loginManagerXml}, {sessionPath, loginSessionXml}},
              [](const std::string&, const std::string& method, GVariant* parameters) -> GVariant* {
                  const gchar* id = nullptr;
                  g_variant_get(parameters, "(&s)", &id);
                  if (method != "GetSession" || g_strcmp0(id, "auto") != 0) return nullptr;
                  return g_variant_new("(o)", sessionPath);
              },
              [this](const std::string& path, const std::string& property) -> GVariant* {
                  if (path != sessionPath || property != "LockedHint") return nullptr;
                  return g_variant_new_boolean(locked_.load());
              }) {}

    bool ready() const { return service_.ready(); }
    // Announced with the new value, or (`invalidateOnly`) as changed without it.
    void setLocked(bool locked, bool invalidateOnly = false) {
        locked_ = locked;
        GVariantBuilder changed;
        g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
        GVariantBuilder invalidated;
        g_variant_builder_init(&invalidated, G_VARIANT_TYPE("as"));
        if (invalidateOnly) {
            g_variant_builder_add(&invalidated, "s", "LockedHint");
        } else {
            g_variant_builder_add(&changed, "{sv}", "LockedHint", g_variant_new_boolean(locked));
        }
        service_.emit(sessionPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                      g_variant_new("(sa{sv}as)", "org.freedesktop.login1.Session", &changed, &invalidated));
    }

private:
    std::atomic<bool> locked_;
    BusService service_;
};

class ScreenLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::inDesktopSession()) GTEST_SKIP() << "needs scripts/desktop-session";
        bus_ = DBusConnection::session();
        ASSERT_TRUE(bus_);
    }

    std::shared_ptr<DBusConnection> bus_;
};

TEST_F(ScreenLockTest, AScreenSaverActiveAtStartLocksAndItsSignalsAreFollowed) {
    FakeScreenSaver saver(true);
    ASSERT_TRUE(saver.ready());
    SessionWatch monitor(bus_, nullptr);
    EXPECT_TRUE(monitor.isLocked());
    saver.setActive(false);
    EXPECT_TRUE(waitUntil([&] { return !monitor.isLocked(); }, 5s));
    saver.setActive(true);
    EXPECT_TRUE(waitUntil([&] { return monitor.isLocked(); }, 5s));
}

TEST_F(ScreenLockTest, AScreenSaverThatStartsLaterOrGoesAwayIsFollowed) {
    SessionWatch monitor(bus_, nullptr);
    EXPECT_FALSE(monitor.isLocked());
    auto saver = std::make_unique<FakeScreenSaver>(true);
    ASSERT_TRUE(saver->ready());
    EXPECT_TRUE(waitUntil([&] { return monitor.isLocked(); }, 5s));
    saver.reset();
    EXPECT_TRUE(waitUntil([&] { return !monitor.isLocked(); }, 5s));
}

TEST_F(ScreenLockTest, OnlyTheScreenSaverItselfCanSayTheScreenIsUnlocked) {
    FakeScreenSaver saver(true);
    ASSERT_TRUE(saver.ready());
    SessionWatch monitor(bus_, nullptr);
    ASSERT_TRUE(monitor.isLocked());
    testing::emitFromStranger("/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged",
                              g_variant_new("(b)", FALSE));
    // A signal that would be believed is handled within milliseconds.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(monitor.isLocked());
}

TEST_F(ScreenLockTest, LogindLockedHintOfOurSessionIsFollowed) {
    FakeLogin login(true);
    ASSERT_TRUE(login.ready());
    // The fake logind lives on the session bus; the monitor is pointed at it.
    SessionWatch monitor(nullptr, bus_);
    EXPECT_TRUE(monitor.isLocked());
    login.setLocked(false);
    EXPECT_TRUE(waitUntil([&] { return !monitor.isLocked(); }, 5s));
    login.setLocked(true, /*invalidateOnly=*/true);
    EXPECT_TRUE(waitUntil([&] { return monitor.isLocked(); }, 5s));
}

TEST_F(ScreenLockTest, ALockedScreenIsSecureInputWhateverHasTheFocus) {
    fake::FakeAccessibility accessibility;
    accessibility.setFocus({{4242, "xterm XTerm"}, fake::makeWindow(1, "w"), fake::makeTextField(2)});
    FakeScreenSaver saver(false);
    ASSERT_TRUE(saver.ready());
    auto monitor = std::make_shared<SessionWatch>(bus_, nullptr);
    LinuxSecureInput secureInput(accessibility, monitor);
    EXPECT_FALSE(secureInput.isSecureEventInputEnabled());
    saver.setActive(true);
    EXPECT_TRUE(waitUntil([&] { return secureInput.isSecureEventInputEnabled(); }, 5s));
    EXPECT_TRUE(secureInput.isScreenLocked());
    EXPECT_FALSE(secureInput.isPasswordFieldFocused());
}

}  // namespace
}  // namespace nupo
