// The panel icon, its menu and the history, without the rest of the application.

#include "app/shell/status_menu_controller.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake/fake_pasteboard.h"
#include "platform/fake/fake_status_item.h"

namespace nupo {
namespace {

DictationOutcome outcome(std::string text) {
    DictationOutcome result;
    result.rawText = text + "（生）";
    result.finalText = std::move(text);
    result.wasPolished = true;
    return result;
}

class StatusMenuControllerTest : public ::testing::Test {
protected:
    fake::FakeStatusBar statusBar;
    fake::FakePasteboard clipboard;
    StatusMenuController controller{statusBar, clipboard};
    std::vector<MenuItem> chosen;
};

TEST_F(StatusMenuControllerTest, TheHistoryKeepsTheNewestTenAndTheMenuListsThem) {
    controller.setUp([](StatusMenuState& state) { state.isProcessing = true; },
                     [this](const MenuItem& item) { chosen.push_back(item); });
    for (int i = 1; i <= 12; ++i)
        controller.addHistoryItem(outcome("文" + std::to_string(i)), DictationMode::english);

    ASSERT_EQ(controller.history().size(), 10u);
    EXPECT_EQ(controller.history().front().finalText, "文12");
    EXPECT_EQ(controller.history().front().rawText, "文12（生）");
    EXPECT_EQ(controller.history().front().mode, DictationMode::english);
    EXPECT_EQ(controller.history().back().finalText, "文3");

    const StatusMenuState state = controller.state();
    EXPECT_TRUE(state.isProcessing);  // from the owner
    EXPECT_EQ(state.historyTexts.size(), 10u);
    EXPECT_EQ(state.historyTexts.front(), "文12");
    EXPECT_EQ(statusBar.openMenu(), StatusMenu::buildItems(state));
}

TEST_F(StatusMenuControllerTest, CopyingAnItemPutsItsTextOnTheClipboardAndNoSuchItemChangesNothing) {
    controller.setUp(nullptr, nullptr);
    clipboard.setString("前から");
    controller.addHistoryItem(outcome("古い"), DictationMode::normal);
    controller.addHistoryItem(outcome("新しい"), DictationMode::normal);

    for (int tag : {-1, 2, 99}) {
        EXPECT_FALSE(controller.copyHistoryItem(tag)) << tag;
        EXPECT_EQ(clipboard.string(), "前から");
    }
    EXPECT_TRUE(controller.copyHistoryItem(1));
    EXPECT_EQ(clipboard.string(), "古い");

    controller.clearHistory();
    EXPECT_TRUE(controller.state().historyTexts.empty());
    EXPECT_FALSE(controller.copyHistoryItem(0));
}

TEST_F(StatusMenuControllerTest, TheIconFollowsThePhaseAndChosenItemsGoToTheOwner) {
    controller.setUp(nullptr, [this](const MenuItem& item) { chosen.push_back(item); });
    controller.updateIcon(phase::Transcribing{DictationMode::normal});
    ASSERT_EQ(statusBar.images().size(), 2u);
    EXPECT_EQ(statusBar.images().front(), StatusMenu::imageFor(phase::Idle{}));
    EXPECT_EQ(statusBar.images().back(), StatusMenu::imageFor(phase::Transcribing{DictationMode::normal}));

    ASSERT_TRUE(statusBar.choose(MenuAction::openSettings));
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen.front().action, MenuAction::openSettings);
}

TEST(StatusMenuControllerWithoutPanelTest, WorksWithoutAnIcon) {
    fake::FakeStatusBar statusBar;
    statusBar.available = false;
    fake::FakePasteboard clipboard;
    StatusMenuController controller{statusBar, clipboard};
    controller.setUp(nullptr, nullptr);
    controller.updateIcon(phase::Idle{});
    controller.menuNeedsUpdate();
    controller.addHistoryItem(outcome("文"), DictationMode::normal);
    EXPECT_EQ(controller.state().historyTexts, std::vector<std::string>{"文"});
    EXPECT_EQ(statusBar.itemsMade(), 0u);
}

}  // namespace
}  // namespace nupo
