// The application's paste controller over the Wayland clipboard, on a real main loop: what the
// target would paste at the key-down, the user's clipboard coming back, and a copy made by
// someone else during the restore window left alone, every result read with wl-paste. The keys
// and the focus are the fakes' (the Wayland paste key is not part of this).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/paste/paste_controller.h"
#include "core/async/main_loop_executor.h"
#include "core/async/spawn.h"
#include "platform/fake/fake_accessibility.h"
#include "platform/fake/fake_key_synthesizer.h"
#include "platform/fake/fake_secure_input.h"
#include "platform/linux/wayland/support/wayland_clients.h"
#include "platform/linux/wayland/wayland_pasteboard.h"

namespace nupo {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using wayland_test::Client;
using wayland_test::distinctPastedTypes;
using wayland_test::pasted;
using wayland_test::pastedTypes;
using wayland_test::run;

constexpr const char* utf8Text = "text/plain;charset=utf-8";

class WaylandPasteControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("WAYLAND_DISPLAY")) GTEST_SKIP() << "needs scripts/wayland-session";
        ASSERT_EQ(run({"wl-copy", "--clear"}).exitCode, 0);
        clipboard = std::make_unique<WaylandPasteboard>(WaylandSelection::clipboard);
        primary = std::make_unique<WaylandPasteboard>(WaylandSelection::primary);
        ax.setFocus({{4242, "foot"}, fake::makeWindow(10, "foot"), fake::makeTextField(20)});
        // What the target reads at the key-down, asked from outside while the main loop waits.
        keys.onPost = [this](const fake::PostedKey& key) {
            if (key.keyDown) pastedAtKeyDown.push_back(pasted(utf8Text));
        };
        controller = std::make_unique<PasteController>(executor, *clipboard, primary.get(), secure, ax, keys);
    }

    void TearDown() override {
        controller.reset();
        keys.onPost = nullptr;
    }

    // The user's copy: wl-copy holding text until the handle goes.
    std::unique_ptr<Client> userCopies(const std::string& text) {
        return wayland_test::holdWithWlCopy(*clipboard, text, utf8Text);
    }

    PasteResult paste(const std::string& text) {
        return executor.runUntilComplete(controller->paste(text, true, controller->captureFocusContext()));
    }

    // The restore is a timer of the main loop: running it until then ends with that job.
    void waitForRestore() {
        if (controller->hasPendingRestore())
            executor.runUntil([&] { return !controller->hasPendingRestore(); });
    }

    MainLoopExecutor executor;
    std::unique_ptr<WaylandPasteboard> clipboard;
    std::unique_ptr<WaylandPasteboard> primary;
    fake::FakeSecureInput secure;
    fake::FakeAccessibility ax;
    fake::FakeKeySynthesizer keys{executor};
    std::unique_ptr<PasteController> controller;
    std::vector<std::optional<std::string>> pastedAtKeyDown;
};

TEST_F(WaylandPasteControllerTest, TheKeyPastesTheDictationAndTheUsersClipboardComesBackByteForByte) {
    auto copier = userCopies("ユーザーの文");
    const std::vector<std::string> usersTypes = distinctPastedTypes();

    EXPECT_EQ(paste("音声で入力した文"), PasteResult::pasted);
    EXPECT_THAT(pastedAtKeyDown, ElementsAre("音声で入力した文"));
    waitForRestore();
    EXPECT_FALSE(controller->hasPendingRestore());
    copier.reset();  // the restored contents are ours to serve now
    EXPECT_THAT(pastedTypes(), ElementsAreArray(usersTypes));
    for (const std::string& type : usersTypes) EXPECT_EQ(pasted(type), "ユーザーの文") << type;
}

TEST_F(WaylandPasteControllerTest, ACopyMadeDuringTheRestoreWindowIsLeftAlone) {
    auto copier = userCopies("ユーザーの文");
    EXPECT_EQ(paste("音声で入力した文"), PasteResult::pasted);
    ASSERT_TRUE(controller->hasPendingRestore());
    auto later = userCopies("後からコピーした文");
    waitForRestore();
    EXPECT_EQ(pasted(utf8Text), "後からコピーした文");
}

TEST_F(WaylandPasteControllerTest, AnEmptyClipboardIsEmptyAgainAfterThePaste) {
    EXPECT_EQ(paste("一時的な文"), PasteResult::pasted);
    EXPECT_THAT(pastedAtKeyDown, ElementsAre("一時的な文"));
    waitForRestore();
    EXPECT_THAT(pastedTypes(), ElementsAre());
}

}  // namespace
}  // namespace nupo
