// The panel icon on Wayland, in the test session's waybar: a StatusNotifierItem the watcher
// lists, an icon in the bar, the bar's own menu on a right click with our items working, and the
// settings item on a left click.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QMenu>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/shell/status_menu.h"
#include "core/model/uuid.h"
#include "platform/linux/qt/qt_status_item.h"
#include "platform/linux/qt/support/desktop_probe.h"
#include "platform/linux/qt/support/qt_test_application.h"
#include "platform/linux/qt/wayland/panel_probe.h"
#include "platform/linux/qt/wayland/virtual_pointer.h"

namespace nupo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using panel_probe::barContent;
using panel_probe::barHeight;
using panel_probe::Box;
using panel_probe::OpenMenu;
using panel_probe::openMenuIn;

// What the watcher lists: "<bus name>/<object path>" per item.
QStringList registeredItems() {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.kde.StatusNotifierWatcher")
         << QStringLiteral("RegisteredStatusNotifierItems");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return qvariant_cast<QDBusVariant>(reply.arguments().front()).variant().toStringList();
}

// Qt's tray icon speaks through a bus connection of its own: ours is the item of our process.
bool ourItemIsRegistered() {
    for (const QString& item : registeredItems()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"));
        call << item.section(QLatin1Char('/'), 0, 0);
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
            reply.arguments().front().toUInt() == static_cast<unsigned>(::getpid())) {
            return true;
        }
    }
    return false;
}

class StatusItemInWaybar : public ::testing::Test {
protected:
    StatusItemInWaybar()
        : shots_(fs::temp_directory_path() / ("nupo2-tray-test-" + Uuid::random().toString())) {
        fs::create_directories(shots_);
    }
    ~StatusItemInWaybar() override { fs::remove_all(shots_); }

    void SetUp() override {
        ASSERT_NE(std::getenv("NUPO_WAYLAND_SESSION"), nullptr) << "run inside scripts/wayland-session";
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("wayland"));
        item_ = std::make_unique<QtStatusItem>(false);
        // As the application does: an empty menu, filled whenever the item asks.
        item_->setMenu({});
        item_->setMenuNeedsUpdate([this] { item_->setMenu(StatusMenu::buildItems(state_)); });
        item_->setItemChosen([this](const MenuItem& item) { chosen_.push_back(item); });
        ASSERT_TRUE(qt_test::spinUntil(ourItemIsRegistered, 10s)) << "the watcher never listed our item";
    }
    void TearDown() override {
        item_.reset();
        qt_test::spinUntil([] { return !ourItemIsRegistered(); }, 5s);
    }

    fs::path screenshot(const std::string& name) {
        const fs::path file = shots_ / name;
        EXPECT_TRUE(panel_probe::screenshot(file));
        return file;
    }
    std::optional<Box> iconInBar() {
        std::optional<Box> icon;
        qt_test::spinUntil(
            [&] {
                icon = barContent(screenshot("bar.png"));
                return icon.has_value();
            },
            5s);
        return icon;
    }
    void clickAt(int x, int y, unsigned button) {
        pointer_.moveTo(x, y);
        // A moment to hover, as a hand would: the bar takes a click at once after the move
        // for one on the place the pointer came from.
        qt_test::spinFor(300ms);
        pointer_.click(button);
    }
    void clickIcon(const Box& icon, unsigned button) {
        clickAt(icon.x + icon.width / 2, icon.y + icon.height / 2, button);
    }
    // Waits for the bar's menu to show as many rows as `items` have.
    std::optional<OpenMenu> waitForMenu(const std::vector<MenuItem>& items) {
        const auto rows =
            std::count_if(items.begin(), items.end(), [](const MenuItem& i) { return !i.isSeparator; });
        std::optional<OpenMenu> menu;
        qt_test::spinUntil(
            [&] {
                menu = openMenuIn(screenshot("menu.png"));
                return menu && static_cast<long>(menu->rows.size()) == rows;
            },
            5s);
        if (menu && static_cast<long>(menu->rows.size()) != rows) {
            ADD_FAILURE() << "the menu shows " << menu->rows.size() << " rows, not " << rows;
            return std::nullopt;
        }
        return menu;
    }
    // The row of the item with `action` in the menu of `items`.
    static int rowOf(const std::vector<MenuItem>& items, MenuAction action) {
        int row = 0;
        for (const MenuItem& item : items) {
            if (item.isSeparator) continue;
            if (item.action == action) return row;
            ++row;
        }
        return -1;
    }

    fs::path shots_;
    StatusMenuState state_;
    std::unique_ptr<QtStatusItem> item_;
    std::vector<MenuItem> chosen_;
    wayland_test::VirtualPointer pointer_{1280, 800};
};

TEST_F(StatusItemInWaybar, ItsIconSitsAtTheRightOfTheBarAndGoesWithTheItem) {
    const std::optional<Box> icon = iconInBar();
    ASSERT_TRUE(icon.has_value()) << "nothing drawn in the bar";
    EXPECT_GE(icon->width, 14);
    EXPECT_LE(icon->width, 24);
    EXPECT_LE(icon->height, barHeight);
    EXPECT_GT(icon->x, 1280 - 60);

    item_.reset();
    EXPECT_TRUE(qt_test::spinUntil([] { return !ourItemIsRegistered(); }, 5s));
    EXPECT_TRUE(qt_test::spinUntil([&] { return !barContent(screenshot("empty.png")).has_value(); }, 5s))
        << "the icon stayed in the bar";
}

TEST_F(StatusItemInWaybar, ARightClickOpensTheBarsMenuOfOurItemsAndTheirChoicesComeBack) {
    const std::optional<Box> icon = iconInBar();
    ASSERT_TRUE(icon.has_value());
    ASSERT_FALSE(openMenuIn(screenshot("before.png")).has_value());
    // A dictation came in since the menu was last filled: the icon went through its phases
    // and back, and the menu has a history row and the rows that come with it.
    state_.historyTexts = {"今日の議事録"};
    ASSERT_TRUE(item_->setImage(StatusImage{StatusSymbol::waveformCircleFill, "nupo 2: 録音中", true}));
    ASSERT_TRUE(item_->setImage(StatusImage{StatusSymbol::mic, "nupo 2", true}));

    for (const MenuAction action :
         {MenuAction::openSettings, MenuAction::copyHistoryItem, MenuAction::quit}) {
        SCOPED_TRACE(static_cast<int>(action));
        chosen_.clear();
        clickIcon(*icon, BTN_RIGHT);
        const std::vector<MenuItem> items = StatusMenu::buildItems(state_);
        const std::optional<OpenMenu> menu = waitForMenu(items);
        ASSERT_TRUE(menu.has_value()) << "no menu of our rows below the icon";
        const int row = rowOf(items, action);
        ASSERT_GE(row, 0);
        clickAt(menu->box.x + 60, menu->rows.at(static_cast<std::size_t>(row)), BTN_LEFT);
        ASSERT_TRUE(qt_test::spinUntil([&] { return !chosen_.empty(); }, 5s)) << "no choice came back";
        EXPECT_EQ(chosen_.front().action, action);
        EXPECT_EQ(chosen_.size(), 1u);
        EXPECT_TRUE(qt_test::spinUntil([&] { return !openMenuIn(screenshot("closed.png")).has_value(); }, 3s))
            << "the menu stayed open";
    }
}

TEST_F(StatusItemInWaybar, ALeftClickChoosesTheSettingsItemAndOpensNoWindowOfItsOwn) {
    const std::optional<Box> icon = iconInBar();
    ASSERT_TRUE(icon.has_value());
    clickIcon(*icon, BTN_LEFT);
    ASSERT_TRUE(qt_test::spinUntil([&] { return !chosen_.empty(); }, 5s));
    EXPECT_EQ(chosen_.front().action, MenuAction::openSettings);
    qt_test::spinFor(200ms);
    EXPECT_EQ(chosen_.size(), 1u);
    // No menu of ours as a window in the tiling tree.
    EXPECT_FALSE(item_->menu().isVisible());
    EXPECT_TRUE(panel_probe::swayWindows().empty());
}

}  // namespace
}  // namespace nupo
