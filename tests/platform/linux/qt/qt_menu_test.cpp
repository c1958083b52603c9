#include "platform/linux/qt/qt_menu.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <memory>
#include <optional>

#include "app/shell/status_menu.h"
#include "platform/linux/qt/qt_status_item.h"
#include "platform/linux/qt/status_icons.h"
#include "platform/linux/qt/support/qt_test_application.h"

namespace nupo {
namespace {

using namespace std::chrono_literals;

TEST(QtMenu, KeyEquivalentsBecomeCtrlShortcuts) {
    struct Case {
        std::string key;
        std::uint64_t mask;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"q", menu_modifier::command, "Ctrl+Q"},
        {",", menu_modifier::command, "Ctrl+,"},
        {"Z", menu_modifier::command | menu_modifier::shift, "Ctrl+Shift+Z"},
        // An upper-case letter means Shift even when the mask does not say so.
        {"W", menu_modifier::command, "Ctrl+Shift+W"},
        {"a", 0, "A"},
        {"", menu_modifier::command, ""},
        {"ab", menu_modifier::command, ""},
    };
    for (const Case& c : cases) {
        MenuItem item = MenuItem::command("x", MenuAction::quit, c.key);
        item.keyEquivalentModifierMask = c.mask;
        EXPECT_EQ(keySequenceFor(item).toString(QKeySequence::PortableText), c.expected) << c.key;
    }
}

TEST(QtMenu, TitlesKeepAmpersandsAndTabsLiteral) {
    EXPECT_EQ(menuTitle("  R&D\tnotes"), QStringLiteral("  R&&D notes"));
    EXPECT_EQ(menuTitle("設定を開く..."), QStringLiteral("設定を開く..."));
}

class FilledMenu : public ::testing::Test {
protected:
    QMenu menu;
    std::unique_ptr<QObject> context = std::make_unique<QObject>();
    std::vector<MenuItem> chosen;

    void fill(const std::vector<MenuItem>& items) {
        fillMenu(menu, items, context.get(), [this](const MenuItem& item) { chosen.push_back(item); });
    }
    QAction* action(int index) { return menu.actions().at(index); }
};

TEST_F(FilledMenu, DrawsTheStatusMenuWithItsStatesAndShortcuts) {
    StatusMenuState state;
    state.historyTexts = {"一つ目", "二つ目"};
    state.enablePolish = true;
    const std::vector<MenuItem> items = StatusMenu::buildItems(state);
    fill(items);
    ASSERT_EQ(menu.actions().size(), static_cast<qsizetype>(items.size()));
    for (std::size_t i = 0; i < items.size(); ++i) {
        const MenuItem& item = items[i];
        QAction* drawn = action(static_cast<int>(i));
        EXPECT_EQ(drawn->isSeparator(), item.isSeparator) << i;
        if (item.isSeparator) continue;
        EXPECT_EQ(drawn->isEnabled(), item.isChoosable()) << item.title;
        EXPECT_EQ(drawn->isChecked(), item.state == MenuItemState::on) << item.title;
        const QString title = drawn->text().section(QLatin1Char('\t'), 0, 0);
        EXPECT_EQ(title, QString::fromStdString(item.title));
    }
    const auto withTitle = [&](const std::string& title) -> QAction* {
        for (QAction* a : menu.actions()) {
            if (a->text().startsWith(QString::fromStdString(title))) return a;
        }
        return nullptr;
    };
    ASSERT_NE(withTitle("設定を開く..."), nullptr);
    EXPECT_EQ(withTitle("設定を開く...")->text(), QStringLiteral("設定を開く...\tCtrl+,"));
    EXPECT_EQ(withTitle("nupo 2 を終了")->text(), QStringLiteral("nupo 2 を終了\tCtrl+Q"));
    EXPECT_TRUE(withTitle("不要な言葉を削除する")->isChecked());
    EXPECT_FALSE(withTitle("オフライン動作")->isEnabled());
}

TEST_F(FilledMenu, AChosenItemComesBackLaterAsTheValueItWasGivenAs) {
    MenuItem copy = MenuItem::command("  二つ目", MenuAction::copyHistoryItem);
    copy.tag = 1;
    fill({MenuItem::label("見出し"), copy});
    action(1)->trigger();
    // Not from inside the menu's own signal: the owner may rebuild the menu when it runs.
    EXPECT_TRUE(chosen.empty());
    ASSERT_TRUE(qt_test::spinUntil([&] { return !chosen.empty(); }));
    EXPECT_EQ(chosen.front(), copy);
}

TEST_F(FilledMenu, RefillingReplacesEverythingAndQueuedChoicesDieWithTheirContext) {
    fill({MenuItem::command("a", MenuAction::quit),
          MenuItem::withSubmenu("sub", "sub", {MenuItem::command("b", MenuAction::undo)})});
    ASSERT_EQ(menu.actions().size(), 2);
    const QPointer<QMenu> submenu = menu.actions().at(1)->menu();
    ASSERT_FALSE(submenu.isNull());
    EXPECT_EQ(submenu->actions().size(), 1);
    fill({MenuItem::command("c", MenuAction::openSettings)});
    EXPECT_EQ(menu.actions().size(), 1);
    // The old submenu went with the old filling.
    EXPECT_TRUE(submenu.isNull());

    action(0)->trigger();
    context.reset();
    qt_test::spinFor(20ms);
    EXPECT_TRUE(chosen.empty());
}

TEST_F(FilledMenu, ARefreshOfTheSameLayoutKeepsTheActionsAndTakesTheNewValues) {
    MenuItem first = MenuItem::command("  一つ目", MenuAction::copyHistoryItem);
    first.tag = 0;
    fill({MenuItem::label("見出し"), MenuItem::separator(), first,
          MenuItem::withSubmenu("sub", "sub", {MenuItem::command("b", MenuAction::undo)})});
    const QPointer<QAction> row = action(2);
    const QPointer<QMenu> submenu = action(3)->menu();

    MenuItem second = MenuItem::command("  二つ目", MenuAction::copyHistoryItem, "c");
    second.tag = 7;
    MenuItem off = MenuItem::command("c", MenuAction::redo);
    off.isEnabled = false;
    ASSERT_TRUE(refreshMenu(menu, {MenuItem::label("見出し 2"), MenuItem::separator(), second,
                                   MenuItem::withSubmenu("sub 2", "sub 2", {off})}));
    EXPECT_EQ(action(2), row.data());
    EXPECT_EQ(action(3)->menu(), submenu.data());
    EXPECT_EQ(action(0)->text(), QStringLiteral("見出し 2"));
    EXPECT_EQ(row->text(), QStringLiteral("  二つ目\tCtrl+C"));
    EXPECT_EQ(submenu->title(), QStringLiteral("sub 2"));
    EXPECT_FALSE(submenu->actions().at(0)->isEnabled());
    row->trigger();
    ASSERT_TRUE(qt_test::spinUntil([&] { return !chosen.empty(); }));
    EXPECT_EQ(chosen.front(), second);
    // A disabled row chooses nothing, whatever it was before.
    chosen.clear();
    submenu->actions().at(0)->trigger();
    qt_test::spinFor(20ms);
    EXPECT_TRUE(chosen.empty());
}

TEST_F(FilledMenu, ARefreshOfAnotherLayoutChangesNothing) {
    const std::vector<MenuItem> filled = {MenuItem::command("a", MenuAction::quit), MenuItem::separator(),
                                          MenuItem::command("b", MenuAction::undo)};
    const std::vector<std::vector<MenuItem>> others = {
        {MenuItem::command("a", MenuAction::quit), MenuItem::separator()},
        {MenuItem::command("a", MenuAction::quit), MenuItem::command("x", MenuAction::redo),
         MenuItem::command("b", MenuAction::undo)},
        {MenuItem::command("a", MenuAction::quit), MenuItem::separator(),
         MenuItem::withSubmenu("b", "b", {MenuItem::command("c", MenuAction::undo)})},
    };
    for (const std::vector<MenuItem>& other : others) {
        fill(filled);
        EXPECT_FALSE(refreshMenu(menu, other)) << other.size();
        EXPECT_EQ(action(0)->text(), QStringLiteral("a"));
        EXPECT_EQ(menu.actions().size(), 3);
    }
    QMenu neverFilled;
    EXPECT_FALSE(refreshMenu(neverFilled, {}));
}

TEST_F(FilledMenu, AKeyEquivalentPressedWhileTheMenuIsOpenChoosesItsItem) {
    fill({MenuItem::command("設定を開く...", MenuAction::openSettings, ","),
          MenuItem::command("nupo 2 を終了", MenuAction::quit, "q")});
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier, QStringLiteral("q"));
    QCoreApplication::sendEvent(&menu, &press);
    ASSERT_TRUE(qt_test::spinUntil([&] { return !chosen.empty(); }));
    EXPECT_EQ(chosen.front().action, MenuAction::quit);
}

TEST(QtStatusItem, RebuildsItsMenuJustBeforeItOpensAndHandsBackTheChoice) {
    QtStatusItem item(false);
    int updates = 0;
    std::vector<MenuItem> chosen;
    item.setMenuNeedsUpdate([&] {
        ++updates;
        item.setMenu({MenuItem::label("opening " + std::to_string(updates)),
                      MenuItem::command("nupo 2 を終了", MenuAction::quit, "q")});
    });
    item.setItemChosen([&](const MenuItem& chosenItem) { chosen.push_back(chosenItem); });
    emit item.menu().aboutToShow();
    EXPECT_EQ(updates, 1);
    ASSERT_EQ(item.menu().actions().size(), 2);
    EXPECT_EQ(item.menu().actions().at(0)->text(), QStringLiteral("opening 1"));
    item.menu().actions().at(1)->trigger();
    ASSERT_TRUE(qt_test::spinUntil([&] { return !chosen.empty(); }));
    EXPECT_EQ(chosen.front().action, MenuAction::quit);
}

TEST(QtStatusItem, TakesEveryPhaseImageWithItsDescription) {
    QtStatusItem item(false);
    for (const StatusSymbol symbol :
         {StatusSymbol::waveformCircleFill, StatusSymbol::sparkles, StatusSymbol::mic}) {
        EXPECT_TRUE(item.setImage(StatusImage{symbol, "nupo 2", true}));
        EXPECT_EQ(item.image().symbol, symbol);
        EXPECT_FALSE(item.trayIcon().icon().isNull());
        EXPECT_EQ(item.trayIcon().toolTip(), QStringLiteral("nupo 2"));
    }
}

TEST(StatusIcons, TheDrawnPicturesAreVisibleAndTellThePhasesApart) {
    std::vector<QImage> images;
    for (const StatusSymbol symbol :
         {StatusSymbol::mic, StatusSymbol::waveformCircleFill, StatusSymbol::sparkles}) {
        const QImage image = drawnStatusIcon(symbol, 22, Qt::black, QColor(255, 255, 255, 190)).toImage();
        ASSERT_EQ(image.size(), QSize(22, 22));
        int dark = 0;
        int light = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.alpha() < 128) continue;
                (pixel.lightness() < 100 ? dark : light) += 1;
            }
        }
        // Enough ink to see, and a halo around it for dark panels.
        EXPECT_GT(dark, 22 * 22 / 10) << systemSymbolName(symbol);
        EXPECT_GT(light, 10) << systemSymbolName(symbol);
        for (const QImage& other : images) EXPECT_NE(image, other) << systemSymbolName(symbol);
        images.push_back(image);
    }
    // Never null, whatever the theme has.
    EXPECT_FALSE(statusIcon(StatusSymbol::sparkles).isNull());
    EXPECT_FALSE(statusIcon(StatusSymbol::mic, false).pixmap(22, 22).isNull());
}

}  // namespace
}  // namespace nupo
