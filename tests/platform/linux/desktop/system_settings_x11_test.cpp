// Switching the accessibility bus on through the session's real AT-SPI bus launcher.

#include <gtest/gtest.h>

#include "core/async/main_loop_executor.h"
#include "platform/linux/desktop/linux_accessibility.h"
#include "platform/linux/desktop/linux_system_settings.h"
#include "platform/linux/desktop/support/desktop_test_support.h"

namespace nupo {
namespace {

TEST(AccessibilitySwitchTest, EnablingAccessibilityMakesUsTrusted) {
    if (!testing::inDesktopSession()) GTEST_SKIP() << "needs scripts/desktop-session";
    auto bus = DBusConnection::session();
    ASSERT_TRUE(bus);
    testing::AccessibilitySwitch off(false);
    LinuxAccessibility accessibility(bus);
    ASSERT_FALSE(accessibility.isProcessTrusted());

    LinuxSystemSettings settings(bus);
    MainLoopExecutor executor;
    const auto result = executor.runUntilComplete(settings.enableAccessibility());
    EXPECT_EQ(result, SystemSettingsResult::done());
    EXPECT_TRUE(accessibility.isProcessTrusted());
    EXPECT_EQ(testing::accessibilityBusEnabled(), true);
}

}  // namespace
}  // namespace nupo
