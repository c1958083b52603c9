// The paste keys on a sway desktop that also runs X11 programs: through the router, an X11 Qt
// field under XWayland gets them by XTest and a native Qt field by the virtual keyboard, and
// both paste what the Wayland clipboard holds. Needs a session with XWayland:
//
//   NUPO_WAYLAND_XWAYLAND=1 scripts/wayland-session ctest --preset default-wayland -R XWayland

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/linux/wayland/key_synthesizer_router.h"
#include "platform/linux/wayland/support/wayland_clients.h"
#include "platform/linux/wayland/support/wayland_text_clients.h"
#include "platform/linux/wayland/wayland_pasteboard.h"
#include "platform/linux/wayland/wayland_virtual_keyboard.h"
#include "platform/linux/x11_input/x11_key_synthesizer.h"
#include "support/key_chords.h"

namespace nupo {
namespace {

using testing_support::postChord;
using wayland_test::TextClient;
using wayland_test::TextClientKind;

class XWaylandPaste : public ::testing::TestWithParam<TextClientKind> {};

TEST_P(XWaylandPaste, EachWindowGetsTheChordThroughItsOwnPath) {
    if (!std::getenv("WAYLAND_DISPLAY") || !std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs NUPO_WAYLAND_XWAYLAND=1 scripts/wayland-session";
    WaylandPasteboard clipboard(WaylandSelection::clipboard);
    const std::string text = "XWayland でも貼り付け";
    auto copier = wayland_test::holdWithWlCopy(clipboard, text, "text/plain;charset=utf-8");
    auto x11 = std::make_unique<X11KeySynthesizer>();
    ASSERT_TRUE(x11->isAvailable());
    KeySynthesizerRouter keys(std::make_unique<WaylandKeySynthesizer>(), std::move(x11), [] {
        const auto focused = wayland_test::focusedWindow();
        return focused && focused->xwayland;
    });
    TextClient client(GetParam());
    ASSERT_TRUE(client.waitUntilFocused());
    ASSERT_EQ(wayland_test::focusedWindow()->xwayland, GetParam() == TextClientKind::xwayland);
    ASSERT_TRUE(postChord(keys, key_code::v, modifier_flag::control));
    EXPECT_EQ(client.textOnceItIs(text), text);
}

INSTANTIATE_TEST_SUITE_P(Windows, XWaylandPaste,
                         ::testing::Values(TextClientKind::xwayland, TextClientKind::qt),
                         [](const auto& info) { return std::string(wayland_test::nameOf(info.param)); });

}  // namespace
}  // namespace nupo
