// The panel icon and application fakes behave as the shell tests rely on.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/fake/fake_application.h"
#include "platform/fake/fake_status_item.h"

namespace nupo::fake {
namespace {

TEST(FakeStatusBarTest, OpeningRebuildsTheMenuAndChoosingHandsBackTheItem) {
    FakeStatusBar bar;
    auto item = bar.makeStatusItem();
    ASSERT_TRUE(item);
    int rebuilds = 0;
    std::vector<MenuItem> chosen;
    item->setMenuNeedsUpdate([&] {
        ++rebuilds;
        MenuItem copy = MenuItem::command("コピー", MenuAction::copyHistoryItem);
        copy.tag = rebuilds;
        item->setMenu({MenuItem::label("情報"), MenuItem::separator(), copy});
    });
    item->setItemChosen([&](const MenuItem& picked) { chosen.push_back(picked); });

    EXPECT_TRUE(bar.menu().empty());  // nothing until it opens
    EXPECT_EQ(describe(bar.openMenu()), "情報\n---\nコピー\n");
    EXPECT_FALSE(bar.choose("情報"));  // a label cannot be chosen
    EXPECT_TRUE(bar.choose(MenuAction::copyHistoryItem, 3));
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].tag, 3);  // the menu as rebuilt by that opening
    EXPECT_EQ(bar.menuOpenings(), 3u);
}

TEST(FakeStatusBarTest, RefusedImagesKeepTheIconAndAGoneItemLeavesNoMenu) {
    FakeStatusBar bar;
    auto item = bar.makeStatusItem();
    EXPECT_TRUE(item->setImage({StatusSymbol::mic, "nupo 2", true}));
    bar.setSymbolUnavailable(StatusSymbol::sparkles);
    EXPECT_FALSE(item->setImage({StatusSymbol::sparkles, "nupo 2", true}));
    EXPECT_EQ(bar.currentImage(), (StatusImage{StatusSymbol::mic, "nupo 2", true}));
    EXPECT_EQ(bar.refusedImages(), 1u);

    item->setMenu({MenuItem::label("a")});
    item.reset();
    EXPECT_FALSE(bar.hasItem());
    EXPECT_TRUE(bar.openMenu().empty());

    bar.available = false;
    EXPECT_EQ(bar.makeStatusItem(), nullptr);
}

TEST(FakeApplicationTest, RecordsPoliciesAndRoutesMainMenuChoices) {
    FakeApplication app;
    app.setActivationPolicy(ActivationPolicy::accessory);
    app.activateIgnoringOtherApps();
    app.setActivationPolicy(ActivationPolicy::regular);
    EXPECT_EQ(app.policyChanges(), (std::vector{ActivationPolicy::accessory, ActivationPolicy::regular}));
    EXPECT_EQ(app.activations(), 1u);

    std::vector<MenuAction> handed;
    app.setMainMenu({MenuItem::withSubmenu("編集", "編集",
                                           {MenuItem::command("コピー", MenuAction::copy, "c"),
                                            MenuItem::command("終了", MenuAction::quit, "q")})},
                    [&](const MenuItem& item) { handed.push_back(item.action); });
    EXPECT_TRUE(app.chooseMainMenuItem("編集", "コピー"));
    EXPECT_TRUE(app.chooseMainMenuItem("編集", "終了"));
    EXPECT_FALSE(app.chooseMainMenuItem("編集", "ペースト"));
    EXPECT_EQ(handed, std::vector{MenuAction::quit});
    EXPECT_EQ(app.performedStandardActions(), std::vector{MenuAction::copy});

    int terminations = 0;
    app.onTerminate = [&] { ++terminations; };
    app.terminate();
    EXPECT_EQ(app.terminateRequests(), 1u);
    EXPECT_EQ(terminations, 1);
}

}  // namespace
}  // namespace nupo::fake
