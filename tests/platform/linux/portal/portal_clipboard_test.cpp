#include "platform/linux/portal/portal_clipboard.h"

#include <gtest/gtest.h>

#include "core/clipboard/clipboard_snapshotter.h"
#include "platform/linux/portal/support/portal_fixture.h"

namespace nupo::portal {
namespace {

using testing_support::eventually;
using testing_support::FakePortal;

std::string text(const std::optional<PasteboardData>& data) {
    return data ? std::string(data->begin(), data->end()) : std::string("<none>");
}

std::string binary(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7919) % 256);
    return bytes;
}

class PortalClipboardTest : public testing_support::PortalTest {
protected:
    void SetUp() override {
        session = makeSession(bus_, /*clipboard=*/true);
        clipboard = std::make_unique<PortalClipboard>(session);
        ASSERT_EQ(startAndSettle(*session), RemoteDesktopState::active);
        ASSERT_TRUE(session->clipboardEnabled());
    }

    // Another program copies, and we have heard of it.
    void desktopCopies(const std::vector<std::pair<std::string, std::string>>& entries) {
        const auto before = clipboard->changeCount();
        portal->setDesktopSelection(entries);
        ASSERT_TRUE(eventually([&] { return clipboard->changeCount() != before; }));
    }

    std::shared_ptr<PortalBus> bus_ = connect();
    std::shared_ptr<PortalRemoteDesktopSession> session;
    std::unique_ptr<PortalClipboard> clipboard;
};

const std::vector<std::pair<std::string, std::string>> severalTypes{
    {"text/plain;charset=utf-8", "こんにちは、世界"},
    {"text/html", "<b>こんにちは</b>"},
    {"image/png", binary(300000)},
    {"application/x-empty", ""},
};

TEST_F(PortalClipboardTest, ReadsEveryOfferedTypeByteForByte) {
    desktopCopies(severalTypes);
    const auto items = clipboard->items();
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1U);
    const auto& item = *items->front();
    ASSERT_EQ(item.types(), (std::vector<std::string>{"text/plain;charset=utf-8", "text/html", "image/png",
                                                      "application/x-empty"}));
    for (const auto& [type, bytes] : severalTypes) {
        SCOPED_TRACE(type);
        EXPECT_EQ(text(item.dataForType(type)), bytes);
    }
    EXPECT_EQ(item.dataForType("text/rtf"), std::nullopt);
}

TEST_F(PortalClipboardTest, AnItemOfAnEarlierHolderGivesNoBytesOfTheNextOne) {
    desktopCopies({{"text/plain;charset=utf-8", "first"}});
    const auto items = clipboard->items();
    desktopCopies({{"text/plain;charset=utf-8", "second"}});
    EXPECT_EQ(items->front()->dataForType("text/plain;charset=utf-8"), std::nullopt);
}

TEST_F(PortalClipboardTest, AnItemReadsOnAfterThePasteboardHasGone) {
    desktopCopies({{"text/plain;charset=utf-8", "まだ読める"}});
    auto items = clipboard->items();
    clipboard.reset();
    EXPECT_EQ(text(items->front()->dataForType("text/plain;charset=utf-8")), "まだ読める");
}

TEST_F(PortalClipboardTest, OwnsTheSelectionAndServesDictatedTextWithTheHint) {
    NewPasteboardItem item;
    item.setString("音声入力の結果", std::string(PortalClipboard::plainTextTypeName));
    item.setData({}, std::string(ClipboardSnapshotter::transientType));
    ASSERT_TRUE(clipboard->write({item}));
    ASSERT_TRUE(portal->sessionOwnsSelection());
    const auto offered = portal->sessionSelectionTypes();
    for (const char* type :
         {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "x-kde-passwordManagerHint"}) {
        EXPECT_NE(std::find(offered.begin(), offered.end(), type), offered.end()) << type;
    }
    EXPECT_EQ(portal->pasteFromSession("text/plain;charset=utf-8"),
              std::optional<std::string>("音声入力の結果"));
    EXPECT_EQ(portal->pasteFromSession("UTF8_STRING"), std::optional<std::string>("音声入力の結果"));
    EXPECT_EQ(portal->pasteFromSession("x-kde-passwordManagerHint"), std::optional<std::string>("secret"));
    // A type we do not offer is answered with a failed transfer, not with silence.
    EXPECT_EQ(portal->pasteFromSession("image/png"), std::nullopt);
    // While we hold it, it is read from memory.
    const auto items = clipboard->items();
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1U);
    EXPECT_EQ(text(items->front()->dataForType("text/plain;charset=utf-8")), "音声入力の結果");
}

TEST_F(PortalClipboardTest, RestoresASnapshotByteForByte) {
    desktopCopies(severalTypes);
    const auto snapshot = ClipboardSnapshotter::captureSnapshot(*clipboard);
    ASSERT_TRUE(snapshot);
    ASSERT_TRUE(ClipboardSnapshotter::writeCurrentHostOnlyString("一時的な文章", *clipboard));
    ClipboardSnapshotter::restoreSnapshot(*snapshot, *clipboard);
    // Every type back (the text also under the usual aliases, as on the other Wayland path).
    const auto offered = portal->sessionSelectionTypes();
    for (const auto& [type, bytes] : severalTypes) {
        SCOPED_TRACE(type);
        EXPECT_NE(std::find(offered.begin(), offered.end(), type), offered.end());
        EXPECT_EQ(portal->pasteFromSession(type), std::optional<std::string>(bytes));
    }
}

TEST_F(PortalClipboardTest, CountsOurWritesOnceAndEveryOtherHolder) {
    const auto start = clipboard->changeCount();
    NewPasteboardItem item;
    item.setString("ours", std::string(PortalClipboard::plainTextTypeName));
    ASSERT_TRUE(clipboard->write({item}));
    EXPECT_EQ(clipboard->changeCount(), start + 1);
    // The desktop's announcement of our own selection comes first, and is not a change.
    desktopCopies({{"text/plain;charset=utf-8", "theirs"}});
    EXPECT_EQ(clipboard->changeCount(), start + 2);
    clipboard->clearForCurrentHost();
    EXPECT_EQ(clipboard->changeCount(), start + 3);
    const auto items = clipboard->items();
    ASSERT_TRUE(items);
    EXPECT_TRUE(items->empty());
    EXPECT_TRUE(portal->sessionSelectionTypes().empty());
}

TEST_F(PortalClipboardTest, WithoutTheSessionThereIsNoItemListAndNoWrite) {
    portal->goAway();
    ASSERT_TRUE(eventually([&] { return session->state() != RemoteDesktopState::active; }));
    EXPECT_EQ(clipboard->items(), std::nullopt);
    NewPasteboardItem item;
    item.setString("x", std::string(PortalClipboard::plainTextTypeName));
    EXPECT_FALSE(clipboard->write({item}));
}

TEST_F(PortalClipboardTest, BeforeAnyAnnouncementPlainTextIsFound) {
    // A fresh run while some text was copied earlier: no holder announced to this session.
    portal->setDesktopSelection({{"text/plain;charset=utf-8", "earlier"}});
    auto otherBus = connect();
    auto other = makeSession(otherBus, true);
    PortalClipboard later(other);
    ASSERT_EQ(startAndSettle(*other), RemoteDesktopState::active);
    const auto items = later.items();
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1U);
    EXPECT_EQ(text(items->front()->dataForType("text/plain;charset=utf-8")), "earlier");
}

TEST(PortalClipboardWithoutGrantTest, ASessionWithoutTheClipboardHasNoItemList) {
    testing_support::PrivateBus bus;
    FakePortal portal(bus.address());
    testing_support::TemporaryFolder folder;
    auto connection = DBusConnection::atAddress(bus.address());
    auto portalBus = std::make_shared<PortalBus>(connection);
    auto session = std::make_shared<PortalRemoteDesktopSession>(
        portalBus, RemoteDesktopOptions{folder.path() / "token", false});
    PortalClipboard clipboard(session);
    session->start();
    ASSERT_TRUE(eventually([&] { return session->state() == RemoteDesktopState::active; }));
    EXPECT_FALSE(session->clipboardEnabled());
    EXPECT_EQ(clipboard.items(), std::nullopt);
    EXPECT_FALSE(clipboard.write({}));
}

}  // namespace
}  // namespace nupo::portal
