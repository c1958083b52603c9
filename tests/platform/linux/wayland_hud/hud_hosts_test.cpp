// The two Wayland HUD hosts where what they need is missing: they say why, and the panels
// made anyway accept everything and show nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "app/hud/hud_view_model.h"
#include "platform/linux/wayland_hud/layer_shell_hud.h"
#include "platform/linux/wayland_hud/notification_hud.h"

namespace nupo {
namespace {

// Runs the whole panel protocol on a host that cannot show anything.
void exercise(HudPanelHost& host) {
    HUDViewModel model;
    auto panel = host.makePanel(HudPanelStyle{});
    ASSERT_NE(panel, nullptr);
    panel->setContent(model);
    panel->setFrameOrigin({450, 48});
    model.setPhase(phase::Error{"失敗"});
    panel->orderFrontRegardless();
    model.setPhase(phase::Recording{1.0, 0.5f});
    panel->orderOut();
    EXPECT_EQ(panel->frame().origin, (HudPoint{450, 48}));
}

class WaylandDisplayVariable {
public:
    explicit WaylandDisplayVariable(const char* value) {
        if (const char* old = std::getenv("WAYLAND_DISPLAY")) saved_ = old;
        if (value) {
            setenv("WAYLAND_DISPLAY", value, 1);
        } else {
            unsetenv("WAYLAND_DISPLAY");
        }
    }
    ~WaylandDisplayVariable() {
        if (saved_) {
            setenv("WAYLAND_DISPLAY", saved_->c_str(), 1);
        } else {
            unsetenv("WAYLAND_DISPLAY");
        }
    }

private:
    std::optional<std::string> saved_;
};

TEST(LayerShellHudHostTest, WithoutADisplayItSaysWhyAndShowsNothing) {
    {
        WaylandDisplayVariable unset(nullptr);
        LayerShellHudPanelHost host;
        EXPECT_FALSE(host.available());
        EXPECT_THAT(host.unavailableReason(), ::testing::HasSubstr("WAYLAND_DISPLAY is not set"));
    }
    LayerShellHudPanelHost host("nupo-test-no-such-display");
    EXPECT_FALSE(host.available());
    EXPECT_THAT(host.unavailableReason(), ::testing::HasSubstr("cannot connect to the Wayland display"));
    EXPECT_TRUE(host.screens().empty());
    EXPECT_FALSE(host.mainScreen());
    exercise(host);
}

TEST(NotificationHudHostTest, WithoutABusItSaysWhyAndShowsNothing) {
    NotificationHudPanelHost host(QDBusConnection(QStringLiteral("nupo-test-not-connected")));
    EXPECT_FALSE(host.available());
    EXPECT_EQ(host.unavailableReason(), "no session bus");
    EXPECT_TRUE(host.screens().empty());
    exercise(host);
}

}  // namespace
}  // namespace nupo
