#include "platform/linux/wayland/wayland_activation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace nupo {
namespace {

using namespace std::chrono_literals;

TEST(WaylandActivationToken, TheCompositorGivesAFreshTokenEachTime) {
    if (!std::getenv("WAYLAND_DISPLAY")) GTEST_SKIP() << "needs scripts/wayland-session";
    const wayland_activation::TokenResult first = wayland_activation::requestToken("dev.nupo.nupo2", 2s);
    const wayland_activation::TokenResult second = wayland_activation::requestToken("", 2s);
    ASSERT_FALSE(first.token.empty()) << first.whyNot;
    ASSERT_FALSE(second.token.empty()) << second.whyNot;
    EXPECT_NE(first.token, second.token);
}

TEST(WaylandActivationToken, NoDisplayIsAReasonNotAToken) {
    const wayland_activation::TokenResult result =
        wayland_activation::requestToken("dev.nupo.nupo2", 1s, "wayland-no-such-display");
    EXPECT_TRUE(result.token.empty());
    EXPECT_EQ(result.whyNot, "no Wayland display to ask for an activation token");
}

}  // namespace
}  // namespace nupo
