#include "platform/linux/portal/portal_probe.h"

#include <gtest/gtest.h>

#include "platform/linux/portal/portal_global_shortcuts.h"
#include "platform/linux/portal/remote_desktop_session.h"
#include "platform/linux/portal/support/fake_portal.h"

namespace nupo::portal {
namespace {

using testing_support::FakePortal;

TEST(PortalProbeTest, SaysWhatThePortalHasAndWhySomethingIsMissing) {
    struct Case {
        const char* name;
        FakePortal::Script script;
        bool canSendKeys;
        std::string remoteDesktopReason;
        bool clipboard;
        bool globalShortcuts;
    };
    FakePortal::Script everything;
    FakePortal::Script gnome43;  // no GlobalShortcuts, no registry yet
    gnome43.globalShortcuts = false;
    gnome43.registry = false;
    FakePortal::Script pointerOnly;
    pointerOnly.availableDeviceTypes = 2;
    FakePortal::Script old;
    old.remoteDesktopVersion = 1;
    old.clipboard = false;
    FakePortal::Script shortcutsOnly;
    shortcutsOnly.remoteDesktop = false;
    shortcutsOnly.clipboard = false;
    const Case cases[] = {
        {"everything", everything, true, "", true, true},
        {"GNOME 43", gnome43, true, "", true, false},
        {"pointer only", pointerOnly, false, PortalRemoteDesktopSession::noKeyboardReason, true, true},
        {"version 1", old, true,
         "このデスクトップのポータルは許可を覚えておけない古い版のため、起動のたびに許可を求められます。",
         false, true},
        {"shortcuts only", shortcutsOnly, false, PortalRemoteDesktopSession::noRemoteDesktopReason, false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::PrivateBus bus;
        FakePortal portal(bus.address(), c.script);
        const auto connection = DBusConnection::atAddress(bus.address());
        const PortalProbe probe = probePortal(*connection);
        EXPECT_TRUE(probe.running);
        EXPECT_TRUE(probe.reason.empty());
        EXPECT_EQ(probe.canSendKeys(), c.canSendKeys);
        EXPECT_EQ(probe.remoteDesktop.reason, c.remoteDesktopReason);
        EXPECT_EQ(probe.remoteDesktop.version, c.script.remoteDesktop ? c.script.remoteDesktopVersion : 0U);
        EXPECT_EQ(probe.clipboard.available, c.clipboard);
        EXPECT_EQ(probe.clipboard.reason.empty(), c.clipboard);
        EXPECT_EQ(probe.globalShortcuts.available, c.globalShortcuts);
        EXPECT_EQ(probe.globalShortcuts.reason,
                  c.globalShortcuts ? std::string() : std::string(PortalGlobalShortcuts::unavailableReason));
        EXPECT_EQ(probe.registry.available, c.script.registry);
        EXPECT_EQ(probe.remoteDesktopDeviceTypes,
                  c.script.remoteDesktop ? c.script.availableDeviceTypes : 0U);
    }
}

TEST(PortalProbeTest, WithoutAPortalEveryReasonSaysWhatToInstall) {
    testing_support::PrivateBus bus;
    const auto connection = DBusConnection::atAddress(bus.address());
    const PortalProbe probe = probePortal(*connection);
    EXPECT_FALSE(probe.running);
    EXPECT_EQ(probe.reason, portalMissingReason);
    for (const auto* part : {&probe.remoteDesktop, &probe.clipboard, &probe.globalShortcuts}) {
        EXPECT_FALSE(part->available);
        EXPECT_EQ(part->reason, portalMissingReason);
    }
}

}  // namespace
}  // namespace nupo::portal
