// The whole paste on Wayland, as the program does it: the paste controller over the Wayland
// clipboard and the virtual keyboard, into real foot, GTK and Qt windows. The dictated text
// arrives (foot by its terminal chord), and the user's clipboard of several types, held by
// another program, comes back byte for byte; a modifier the user still holds is waited out.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/paste/paste_controller.h"
#include "core/async/main_loop_executor.h"
#include "core/async/spawn.h"
#include "platform/fake/fake_accessibility.h"
#include "platform/fake/fake_secure_input.h"
#include "platform/linux/wayland/support/wayland_clients.h"
#include "platform/linux/wayland/support/wayland_text_clients.h"
#include "platform/linux/wayland/wayland_pasteboard.h"
#include "platform/linux/wayland/wayland_virtual_keyboard.h"

namespace nupo {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAreArray;
using wayland_test::distinctPastedTypes;
using wayland_test::pasted;
using wayland_test::pastedTypes;
using wayland_test::TextClient;
using wayland_test::TextClientKind;

class PasteIntoPrograms : public ::testing::TestWithParam<TextClientKind> {
protected:
    void SetUp() override {
        if (!std::getenv("WAYLAND_DISPLAY")) GTEST_SKIP() << "needs scripts/wayland-session";
        clipboard = std::make_unique<WaylandPasteboard>(WaylandSelection::clipboard);
        primary = std::make_unique<WaylandPasteboard>(WaylandSelection::primary);
        keys = std::make_unique<WaylandKeySynthesizer>([this] { return held(); });
        ASSERT_TRUE(keys->isAvailable()) << keys->unavailableReason().value_or("");
        controller =
            std::make_unique<PasteController>(executor, *clipboard, primary.get(), secure, ax, *keys);
    }

    // Another program holding the user's copy: text, HTML and an image's bytes.
    void userCopies() {
        user = std::make_unique<WaylandPasteboard>(WaylandSelection::clipboard);
        NewPasteboardItem item;
        item.setString("ユーザーの文", "text/plain;charset=utf-8");
        item.setString("<b>ユーザーの文</b>", "text/html");
        item.setData(PasteboardData{0x89, 'P', 'N', 'G', 0, 1, 2, 0xFF}, "image/png");
        ASSERT_TRUE(user->write({item}));
    }

    void focus(const TextClient& client) {
        ax.setFocus({{static_cast<std::int32_t>(client.pid()), client.appId()},
                     fake::makeWindow(10, client.appId()),
                     fake::makeTextField(20)});
    }

    PasteResult paste(const std::string& text) {
        return executor.runUntilComplete(controller->paste(text, true, controller->captureFocusContext()));
    }

    void waitForRestore() {
        if (controller->hasPendingRestore())
            executor.runUntil([&] { return !controller->hasPendingRestore(); });
    }

    std::uint64_t held() const {
        return std::chrono::steady_clock::now() < heldUntil ? modifier_flag::shift : 0;
    }

    MainLoopExecutor executor;
    std::unique_ptr<WaylandPasteboard> clipboard;
    std::unique_ptr<WaylandPasteboard> primary;
    std::unique_ptr<WaylandPasteboard> user;
    fake::FakeSecureInput secure;
    fake::FakeAccessibility ax;
    std::unique_ptr<WaylandKeySynthesizer> keys;
    std::unique_ptr<PasteController> controller;
    std::chrono::steady_clock::time_point heldUntil{};
};

TEST_P(PasteIntoPrograms, TheTextArrivesAndTheUsersClipboardComesBack) {
    userCopies();
    const std::vector<std::string> usersTypes = distinctPastedTypes();
    std::vector<std::optional<std::string>> usersBytes;
    for (const std::string& type : usersTypes) usersBytes.push_back(pasted(type));
    TextClient client(GetParam());
    ASSERT_TRUE(client.waitUntilFocused());
    focus(client);

    const std::string text = "音声で入力した文です。";
    EXPECT_EQ(paste(text), PasteResult::pasted);
    EXPECT_EQ(client.textOnceItIs(text), text);
    waitForRestore();
    EXPECT_THAT(pastedTypes(), ElementsAreArray(usersTypes));
    for (std::size_t i = 0; i < usersTypes.size(); ++i)
        EXPECT_EQ(pasted(usersTypes[i]), usersBytes[i]) << usersTypes[i];
}

TEST_P(PasteIntoPrograms, AShiftStillHeldIsWaitedOut) {
    TextClient client(GetParam());
    ASSERT_TRUE(client.waitUntilFocused());
    focus(client);
    heldUntil = std::chrono::steady_clock::now() + 200ms;

    const std::string text = "シフトを離してから";
    EXPECT_EQ(paste(text), PasteResult::pasted);
    EXPECT_GE(std::chrono::steady_clock::now(), heldUntil);
    EXPECT_EQ(client.textOnceItIs(text), text);
}

INSTANTIATE_TEST_SUITE_P(Programs, PasteIntoPrograms,
                         ::testing::Values(TextClientKind::foot, TextClientKind::gtk, TextClientKind::qt),
                         [](const auto& info) { return std::string(wayland_test::nameOf(info.param)); });

}  // namespace
}  // namespace nupo
