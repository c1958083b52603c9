// The application's paste controller over the portal path as GNOME has it: the clipboard
// through the remote desktop session, the chord as keysyms, on a real main loop. The scripted
// portal's focused application pastes at the V key-down; the focus is the fakes'.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/paste/paste_controller.h"
#include "core/async/main_loop_executor.h"
#include "platform/fake/fake_accessibility.h"
#include "platform/fake/fake_secure_input.h"
#include "platform/linux/portal/portal_clipboard.h"
#include "platform/linux/portal/portal_key_synthesizer.h"
#include "platform/linux/portal/support/portal_fixture.h"

namespace nupo::portal {
namespace {

using ::testing::ElementsAre;
using testing_support::eventually;

constexpr const char* utf8Text = "text/plain;charset=utf-8";

class PortalPasteControllerTest : public testing_support::PortalTest {
protected:
    void SetUp() override {
        session = makeSession(bus_, /*clipboard=*/true);
        clipboard = std::make_unique<PortalClipboard>(session);
        ASSERT_EQ(startAndSettle(*session), RemoteDesktopState::active);
        keys = std::make_unique<PortalKeySynthesizer>(session);
        ax.setFocus({{4242, "org.gnome.TextEditor"},
                     fake::makeWindow(10, "org.gnome.TextEditor"),
                     fake::makeTextField(20)});
        controller = std::make_unique<PasteController>(executor, *clipboard, nullptr, secure, ax, *keys);
    }

    void TearDown() override { controller.reset(); }

    void userCopies(const std::vector<std::pair<std::string, std::string>>& entries) {
        const auto before = clipboard->changeCount();
        portal->setDesktopSelection(entries);
        ASSERT_TRUE(eventually([&] { return clipboard->changeCount() != before; }));
    }

    PasteResult paste(const std::string& text) {
        return executor.runUntilComplete(controller->paste(text, true, controller->captureFocusContext()));
    }

    void waitForRestore() {
        if (controller->hasPendingRestore())
            executor.runUntil([&] { return !controller->hasPendingRestore(); });
    }

    MainLoopExecutor executor;
    std::shared_ptr<PortalBus> bus_ = connect();
    std::shared_ptr<PortalRemoteDesktopSession> session;
    std::unique_ptr<PortalClipboard> clipboard;
    std::unique_ptr<PortalKeySynthesizer> keys;
    fake::FakeSecureInput secure;
    fake::FakeAccessibility ax;
    std::unique_ptr<PasteController> controller;
};

TEST_F(PortalPasteControllerTest, TheChordPastesTheDictationAndTheUsersClipboardComesBack) {
    const std::vector<std::pair<std::string, std::string>> users{{utf8Text, "ユーザーの文"},
                                                                 {"text/html", "<i>ユーザーの文</i>"}};
    userCopies(users);
    EXPECT_EQ(paste("音声で入力した文"), PasteResult::pasted);
    ASSERT_TRUE(eventually([&] { return !portal->pastedAtKeyDown().empty(); }));
    EXPECT_THAT(portal->pastedAtKeyDown(), ElementsAre("音声で入力した文"));
    // Only the chord went to the application, never the text.
    EXPECT_THAT(portal->keysyms(), ElementsAre(testing_support::FakePortal::KeysymCall{0xffe3, true},
                                               testing_support::FakePortal::KeysymCall{0x76, true},
                                               testing_support::FakePortal::KeysymCall{0x76, false},
                                               testing_support::FakePortal::KeysymCall{0xffe3, false}));
    waitForRestore();
    for (const auto& [type, bytes] : users) EXPECT_EQ(portal->pasteFromSession(type), bytes) << type;
}

TEST_F(PortalPasteControllerTest, ACopyMadeDuringTheRestoreWindowIsLeftAlone) {
    userCopies({{utf8Text, "ユーザーの文"}});
    EXPECT_EQ(paste("音声で入力した文"), PasteResult::pasted);
    ASSERT_TRUE(controller->hasPendingRestore());
    userCopies({{utf8Text, "後からコピーした文"}});
    waitForRestore();
    EXPECT_FALSE(portal->sessionOwnsSelection());
}

TEST_F(PortalPasteControllerTest, WithoutTheSessionTheTextIsCopiedButNotPasted) {
    portal->goAway();
    ASSERT_TRUE(eventually([&] { return session->state() != RemoteDesktopState::active; }));
    const auto result = paste("音声で入力した文");
    EXPECT_NE(result, PasteResult::pasted);
    EXPECT_TRUE(portal->keysyms().empty());
}

}  // namespace
}  // namespace nupo::portal
