#include "main/desktop_plan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nupo {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Devices = SessionOffer::InputDevices;

// sway as the test session has it: data-control, the virtual keyboard, layer shell, its IPC,
// a session bus with the accessibility bus on, no input devices, no portal.
SessionOffer sway() {
    SessionOffer offer;
    offer.waylandDisplay = true;
    offer.dataControl = true;
    offer.virtualKeyboard = true;
    offer.layerShell = true;
    offer.sessionBus = true;
    offer.accessibilityBus = true;
    offer.swayIpc = true;
    return offer;
}

// GNOME: no data-control, no virtual keyboard, no layer shell; the portal has everything.
SessionOffer gnome() {
    SessionOffer offer;
    offer.waylandDisplay = true;
    offer.x11Display = true;
    offer.sessionBus = true;
    offer.accessibilityBus = true;
    offer.statusNotifierHost = true;
    offer.inputDevices = Devices::notPermitted;
    offer.portalGlobalShortcuts = true;
    offer.portalRemoteDesktop = true;
    offer.portalClipboard = true;
    return offer;
}

struct NeedCase {
    const char* name;
    SessionOffer offer;
    BuiltBackends built;
    DesktopNeed need;
    DesktopPath path;
    Shortfall shortfall;
};

class EachNeed : public ::testing::TestWithParam<NeedCase> {};

TEST_P(EachNeed, TakesTheBestPathTheSessionAndTheBuildHave) {
    const NeedCase& c = GetParam();
    const DesktopPlan plan = planDesktop(c.offer, c.built);
    const NeedChoice& choice = plan.choice(c.need);
    EXPECT_EQ(pathName(choice.path), pathName(c.path));
    EXPECT_EQ(static_cast<int>(choice.shortfall), static_cast<int>(c.shortfall));
}

SessionOffer with(SessionOffer offer, void (*change)(SessionOffer&)) {
    change(offer);
    return offer;
}

const BuiltBackends nothing{};

INSTANTIATE_TEST_SUITE_P(
    Keys, EachNeed,
    ::testing::Values(NeedCase{"ReadableDevicesAreReadDirectly",
                               with(sway(), [](SessionOffer& o) { o.inputDevices = Devices::readable; }),
                               BuiltBackends::everything(), DesktopNeed::keys, DesktopPath::evdev,
                               Shortfall::fine},
                      NeedCase{"RefusedDevicesLeaveThePortalAndSayWhy", gnome(), BuiltBackends::everything(),
                               DesktopNeed::keys, DesktopPath::portal, Shortfall::notInInputGroup},
                      NeedCase{"NoDevicesNoPortalLeaveTheCommand", sway(), BuiltBackends::everything(),
                               DesktopNeed::keys, DesktopPath::command, Shortfall::noInputDevices},
                      NeedCase{"AReaderNotBuiltIsNotPretended",
                               with(sway(), [](SessionOffer& o) { o.inputDevices = Devices::readable; }),
                               nothing, DesktopNeed::keys, DesktopPath::command, Shortfall::notInThisBuild},
                      NeedCase{"APortalNotBuiltLeavesTheCommand", gnome(), nothing, DesktopNeed::keys,
                               DesktopPath::command, Shortfall::notInInputGroup},
                      NeedCase{"WithoutASessionBusNothingReachesUs",
                               with(gnome(), [](SessionOffer& o) { o.sessionBus = false; }),
                               BuiltBackends::everything(), DesktopNeed::keys, DesktopPath::none,
                               Shortfall::notInInputGroup}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    ClipboardAndPasteKey, EachNeed,
    ::testing::Values(
        NeedCase{"DataControlWhereTheCompositorHasIt", sway(), nothing, DesktopNeed::clipboard,
                 DesktopPath::dataControl, Shortfall::fine},
        NeedCase{"ThePortalsClipboardOnGnome", gnome(), BuiltBackends::everything(), DesktopNeed::clipboard,
                 DesktopPath::portal, Shortfall::fine},
        NeedCase{"APortalClipboardNotBuilt", with(gnome(), [](SessionOffer& o) { o.x11Display = false; }),
                 nothing, DesktopNeed::clipboard, DesktopPath::none, Shortfall::notInThisBuild},
        NeedCase{"NeitherDataControlNorPortal",
                 with(gnome(),
                      [](SessionOffer& o) {
                          o.portalClipboard = false;
                          o.x11Display = false;
                      }),
                 BuiltBackends::everything(), DesktopNeed::clipboard, DesktopPath::none,
                 Shortfall::noDataControl},
        NeedCase{"XWaylandsSelectionsOnGnome43",
                 with(gnome(), [](SessionOffer& o) { o.portalClipboard = false; }),
                 BuiltBackends::everything(), DesktopNeed::clipboard, DesktopPath::xwayland,
                 Shortfall::noDataControl},
        NeedCase{"XWaylandWhenThePortalClipboardIsNotBuilt", gnome(), BuiltBackends{.portalKeys = true},
                 DesktopNeed::clipboard, DesktopPath::xwayland, Shortfall::notInThisBuild},
        NeedCase{"XWaylandWithoutASessionBus", with(gnome(), [](SessionOffer& o) { o.sessionBus = false; }),
                 BuiltBackends::everything(), DesktopNeed::clipboard, DesktopPath::xwayland,
                 Shortfall::noDataControl},
        NeedCase{"DataControlBeforeXWayland", with(sway(), [](SessionOffer& o) { o.x11Display = true; }),
                 BuiltBackends::everything(), DesktopNeed::clipboard, DesktopPath::dataControl,
                 Shortfall::fine},
        NeedCase{"ThePortalClipboardBeforeXWayland", gnome(), BuiltBackends::everything(),
                 DesktopNeed::clipboard, DesktopPath::portal, Shortfall::fine},
        NeedCase{"TheVirtualKeyboardOnSway", sway(), BuiltBackends::everything(), DesktopNeed::pasteKey,
                 DesktopPath::virtualKeyboard, Shortfall::fine},
        NeedCase{"RemoteDesktopKeysOnGnome", gnome(), BuiltBackends::everything(), DesktopNeed::pasteKey,
                 DesktopPath::portal, Shortfall::fine},
        NeedCase{"NoKeysButXWaylandsWindows", gnome(), nothing, DesktopNeed::pasteKey, DesktopPath::xtest,
                 Shortfall::notInThisBuild},
        NeedCase{"NoWayToSendKeysAtAll", with(sway(), [](SessionOffer& o) { o.virtualKeyboard = false; }),
                 BuiltBackends::everything(), DesktopNeed::pasteKey, DesktopPath::none,
                 Shortfall::noKeyInjection}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    FocusAndVisibleParts, EachNeed,
    ::testing::Values(NeedCase{"SwaysIpcForTheActiveApplication", sway(), BuiltBackends::everything(),
                               DesktopNeed::activeApplication, DesktopPath::swayIpc, Shortfall::fine},
                      NeedCase{"TheAccessibilityBusElsewhere", gnome(), BuiltBackends::everything(),
                               DesktopNeed::activeApplication, DesktopPath::atspi, Shortfall::fine},
                      NeedCase{"NoActiveApplicationWithoutABackend", sway(), nothing,
                               DesktopNeed::activeApplication, DesktopPath::none, Shortfall::notInThisBuild},
                      NeedCase{"AccessibilityOffLosesPasswordFields",
                               with(sway(), [](SessionOffer& o) { o.accessibilityBus = false; }),
                               BuiltBackends::everything(), DesktopNeed::secureInput, DesktopPath::none,
                               Shortfall::accessibilityOff},
                      NeedCase{"TheHudOnTheLayerShell", sway(), BuiltBackends::everything(), DesktopNeed::hud,
                               DesktopPath::layerShell, Shortfall::fine},
                      NeedCase{"TheHudInTheIconWithoutLayerShell", gnome(), BuiltBackends::everything(),
                               DesktopNeed::hud, DesktopPath::trayIcon, Shortfall::noLayerShell},
                      NeedCase{"NoHudWithoutEither", gnome(), nothing, DesktopNeed::hud, DesktopPath::none,
                               Shortfall::noLayerShell},
                      NeedCase{"NoIconWithoutAStatusNotifierHost", sway(), BuiltBackends::everything(),
                               DesktopNeed::tray, DesktopPath::none, Shortfall::noStatusNotifierHost}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DesktopPlan, AnX11SessionKeepsTheX11BackendsEvenWithAWaylandBuild) {
    SessionOffer x11;
    x11.x11Display = true;
    x11.sessionBus = true;
    x11.accessibilityBus = true;
    x11.inputDevices = Devices::readable;
    x11.portalGlobalShortcuts = true;
    const DesktopPlan plan = planDesktop(x11, BuiltBackends::everything());
    EXPECT_FALSE(plan.wayland);
    std::vector<std::string> paths;
    for (const NeedChoice& choice : plan.needs) paths.emplace_back(pathName(choice.path));
    EXPECT_THAT(paths, ElementsAre("x11", "x11", "xtest", "at-spi", "x11", "at-spi", "x11", "x11"));
}

TEST(DesktopPlan, WithoutADisplayEveryNeedSaysSo) {
    const DesktopPlan plan = planDesktop(SessionOffer{}, BuiltBackends::everything());
    ASSERT_EQ(plan.needs.size(), 8u);
    for (const NeedChoice& choice : plan.needs) {
        EXPECT_EQ(choice.path, DesktopPath::none);
        EXPECT_EQ(choice.shortfall, Shortfall::noDisplay);
    }
}

TEST(DesktopPlan, XWaylandWindowsKeepXTestBesideTheWaylandKeys) {
    SessionOffer offer = sway();
    EXPECT_FALSE(planDesktop(offer, BuiltBackends::everything()).choice(DesktopNeed::pasteKey).xwaylandToo);
    offer.x11Display = true;
    EXPECT_TRUE(planDesktop(offer, BuiltBackends::everything()).choice(DesktopNeed::pasteKey).xwaylandToo);
}

TEST(DesktopPlan, TheLogHasOneLineANeedWithWhatToDo) {
    SessionOffer offer = sway();
    offer.inputDevices = Devices::notPermitted;
    const std::vector<std::string> lines = planLogLines(planDesktop(offer, nothing));
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0],
              "keys: command (the input devices cannot be read: run sudo usermod -aG input $USER and log in "
              "again)");
    EXPECT_EQ(lines[1], "clipboard: data-control");
    EXPECT_THAT(lines[2], HasSubstr("paste key: none ("));
}

TEST(DesktopPlan, GnomeWithoutAPortalClipboardNamesXWaylandInTheLogAndTheTab) {
    SessionOffer offer = gnome();
    offer.portalClipboard = false;
    const DesktopPlan plan = planDesktop(offer, BuiltBackends::everything());
    EXPECT_EQ(planLogLines(plan)[1],
              "clipboard: xwayland (the compositor has no data-control protocol and the desktop portal no "
              "clipboard)");
    const NeedRow row = planRows(plan)[1];
    EXPECT_EQ(row.detail, "クリップボード: XWayland 経由／キー: ポータルのリモートデスクトップ");
    // The bridge serves the paste: no advice that the clipboard cannot be used.
    EXPECT_EQ(row.advice, "");

    offer.x11Display = false;
    EXPECT_EQ(planRows(planDesktop(offer, BuiltBackends::everything()))[1].advice,
              "このデスクトップにはクリップボードを扱う手段がありません");
}

TEST(DesktopPlan, TheTabsRowsGroupTheNeedsAndSayEachReasonOnce) {
    SessionOffer offer = sway();
    offer.inputDevices = Devices::notPermitted;
    offer.accessibilityBus = false;
    const std::vector<NeedRow> rows = planRows(planDesktop(offer, BuiltBackends::everything()));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].title, "キー入力");
    EXPECT_EQ(rows[0].detail, "nupo2 --trigger（キー割り当て）");
    EXPECT_EQ(rows[0].advice,
              "キーを直接読むには sudo usermod -aG input $USER を実行して再ログインしてください");
    EXPECT_EQ(rows[1].detail, "クリップボード: データコントロール／キー: 仮想キーボード");
    EXPECT_EQ(rows[1].advice, "");
    // Focus and secure input share the accessibility bus: one reason for both.
    EXPECT_EQ(rows[2].detail, "入力欄とパスワード欄: なし／前面のアプリ: sway の IPC");
    EXPECT_EQ(rows[2].advice, "アクセシビリティを有効にすると入力欄を確認できます");
    EXPECT_EQ(rows[3].detail, "HUD: レイヤーシェル／アイコン: なし");
    EXPECT_EQ(rows[3].advice, "パネルにアイコンを表示するトレイがありません");
}

}  // namespace
}  // namespace nupo
