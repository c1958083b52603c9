#include "platform/linux/portal/portal_global_shortcuts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "platform/linux/portal/support/portal_fixture.h"

namespace nupo::portal {
namespace {

using testing_support::eventually;
using testing_support::FakePortal;

struct Command {
    TriggerCommand command;
    DictationMode mode;
    bool operator==(const Command&) const = default;
};

class PortalGlobalShortcutsTest : public testing_support::PortalTest {
protected:
    std::unique_ptr<PortalGlobalShortcuts> make(GlobalShortcutsOptions options = {}) {
        auto shortcuts = std::make_unique<PortalGlobalShortcuts>(
            bus_, std::move(options), [this](TriggerCommand command, DictationMode mode) {
                std::lock_guard lock(mutex);
                commands.push_back({command, mode});
            });
        shortcuts->start();
        eventually([&] { return shortcuts->state() != PortalGlobalShortcuts::State::starting; });
        return shortcuts;
    }
    std::vector<Command> received() {
        std::lock_guard lock(mutex);
        return commands;
    }

    std::shared_ptr<PortalBus> bus_ = connect();
    std::mutex mutex;
    std::vector<Command> commands;
};

TEST_F(PortalGlobalShortcutsTest, ActivatedIsTheTriggerDownAndDeactivatedItsRelease) {
    auto shortcuts = make({TriggerKey::rightCommand, "sway"});
    ASSERT_EQ(shortcuts->state(), PortalGlobalShortcuts::State::active) << shortcuts->reason();
    portal->activate(PortalGlobalShortcuts::triggerId, 100);
    portal->deactivate(PortalGlobalShortcuts::triggerId, 900);
    portal->activate(PortalGlobalShortcuts::englishId, 1000);
    portal->deactivate(PortalGlobalShortcuts::englishId, 1500);
    // Another program's shortcut id is not ours.
    portal->activate("screenshot", 1600);
    ASSERT_TRUE(eventually([&] { return received().size() >= 4; }));
    EXPECT_EQ(received(), (std::vector<Command>{{TriggerCommand::press, DictationMode::normal},
                                                {TriggerCommand::release, DictationMode::normal},
                                                {TriggerCommand::press, DictationMode::english},
                                                {TriggerCommand::release, DictationMode::normal}}));
    EXPECT_TRUE(shortcuts->notice().empty());
}

TEST_F(PortalGlobalShortcutsTest, BindsTheTriggerAndEnglishShortcutsWithTheSettingsKey) {
    auto shortcuts = make({TriggerKey::rightOption, "Hyprland"});
    const auto bound = portal->boundShortcuts();
    ASSERT_EQ(bound.size(), 2U);
    EXPECT_EQ(bound[0].id, PortalGlobalShortcuts::triggerId);
    EXPECT_EQ(bound[0].preferredTrigger, "Alt_R");
    EXPECT_EQ(bound[1].id, PortalGlobalShortcuts::englishId);
    EXPECT_EQ(bound[1].preferredTrigger, "SHIFT+Alt_R");
    EXPECT_FALSE(bound[0].description.empty());
    // The desktop's own words for the keys, for the permissions tab.
    const auto described = shortcuts->boundShortcuts();
    ASSERT_EQ(described.size(), 2U);
    EXPECT_EQ(described[0].triggerDescription, "Press Alt_R");
    const auto calls = portal->calls();
    EXPECT_EQ(calls.front(), "host.portal.Registry.Register");
}

TEST(PreferredTriggersTest, DesktopsThatMishandleModifierOnlyShortcutsGetANonModifierDefault) {
    struct Case {
        const char* desktop;
        ModifierOnlyShortcuts expected;
        const char* trigger;
    };
    const Case cases[] = {
        {"KDE", ModifierOnlyShortcuts::releaseOnly, "CTRL+ALT+space"},
        {"ubuntu:GNOME", ModifierOnlyShortcuts::unsupported, "CTRL+ALT+space"},
        {"gnome", ModifierOnlyShortcuts::unsupported, "CTRL+ALT+space"},
        {"Hyprland", ModifierOnlyShortcuts::pressAndRelease, "Control_R"},
        {"", ModifierOnlyShortcuts::pressAndRelease, "Control_R"},
        {"GNOMEish:XFCE", ModifierOnlyShortcuts::pressAndRelease, "Control_R"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desktop);
        EXPECT_EQ(modifierOnlyShortcutsOn(c.desktop), c.expected);
        EXPECT_EQ(preferredTriggers(TriggerKey::functionKey, c.expected).trigger, c.trigger);
    }
}

TEST_F(PortalGlobalShortcutsTest, OnKdeTheNoticeSaysWhyAnotherKeyIsAskedFor) {
    auto shortcuts = make({TriggerKey::rightCommand, "KDE"});
    EXPECT_EQ(portal->boundShortcuts().at(0).preferredTrigger, "CTRL+ALT+space");
    EXPECT_EQ(shortcuts->notice(), PortalGlobalShortcuts::modifierOnlyNotice);
}

TEST_F(PortalGlobalShortcutsTest, ADesktopReportingOnlyTheReleaseIsNoticed) {
    auto shortcuts = make({TriggerKey::rightCommand, "sway"});
    portal->activate(PortalGlobalShortcuts::triggerId, 5000);
    portal->deactivate(PortalGlobalShortcuts::triggerId, 5000);
    ASSERT_TRUE(eventually([&] { return received().size() == 2; }));
    EXPECT_EQ(shortcuts->notice(), PortalGlobalShortcuts::releaseOnlyNotice);
}

TEST_F(PortalGlobalShortcutsTest, ARefusalOrAMissingInterfaceIsSaid) {
    FakePortal::Script refusing;
    refusing.consent = 1;
    portal->setScript(refusing);
    auto refused = make();
    EXPECT_EQ(refused->state(), PortalGlobalShortcuts::State::refused);
    EXPECT_EQ(refused->reason(), PortalGlobalShortcuts::refusedReason);

    FakePortal::Script without;
    without.globalShortcuts = false;
    portal->goAway();
    portal.reset();
    portal = std::make_unique<FakePortal>(bus.address(), without);
    bus_ = connect();
    auto missing = make();
    EXPECT_EQ(missing->state(), PortalGlobalShortcuts::State::unavailable);
    EXPECT_EQ(missing->reason(), PortalGlobalShortcuts::unavailableReason);
}

TEST_F(PortalGlobalShortcutsTest, APortalGoingAwayWhileTheTriggerIsHeldReleasesIt) {
    auto shortcuts = make({TriggerKey::rightCommand, "sway"});
    portal->activate(PortalGlobalShortcuts::triggerId, 100);
    ASSERT_TRUE(eventually([&] { return received().size() == 1; }));
    portal->goAway();
    ASSERT_TRUE(eventually([&] { return received().size() == 2; }));
    EXPECT_EQ(received().back().command, TriggerCommand::release);
    EXPECT_EQ(shortcuts->reason(), portalNotRespondingReason);
    // Bound again once it is back.
    portal->comeBack();
    EXPECT_TRUE(eventually([&] { return shortcuts->state() == PortalGlobalShortcuts::State::active; }));
    portal->activate(PortalGlobalShortcuts::triggerId, 200);
    EXPECT_TRUE(eventually([&] { return received().size() == 3; }));
}

TEST_F(PortalGlobalShortcutsTest, AnotherTriggerKeyIsBoundInANewSessionAndTheOldOneClosed) {
    auto shortcuts = make({TriggerKey::rightCommand, "sway"});
    ASSERT_EQ(shortcuts->state(), PortalGlobalShortcuts::State::active) << shortcuts->reason();
    const std::vector<std::string> before = portal->shortcutSessions();
    ASSERT_EQ(before.size(), 1U);
    // Held down across the change.
    portal->activate(PortalGlobalShortcuts::triggerId, 100);
    ASSERT_TRUE(eventually([&] { return received().size() == 1; }));

    shortcuts->setTriggerKey(TriggerKey::rightOption);
    ASSERT_TRUE(eventually([&] {
        return shortcuts->state() == PortalGlobalShortcuts::State::active &&
               !portal->boundShortcuts().empty() && portal->boundShortcuts()[0].preferredTrigger == "Alt_R";
    })) << shortcuts->reason();
    EXPECT_EQ(portal->boundShortcuts().at(1).preferredTrigger, "SHIFT+Alt_R");
    EXPECT_EQ(shortcuts->requested().trigger, "Alt_R");
    EXPECT_EQ(shortcuts->boundShortcuts().at(0).triggerDescription, "Press Alt_R");
    const std::vector<std::string> after = portal->shortcutSessions();
    ASSERT_EQ(after.size(), 1U);
    EXPECT_NE(after[0], before[0]);
    const auto calls = portal->calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "portal.Session.Close"), calls.end());

    // What the desktop still says of the old session is not ours: the held trigger went up
    // once, with the change.
    portal->deactivateOn(before[0], PortalGlobalShortcuts::triggerId, 200);
    portal->activateOn(before[0], PortalGlobalShortcuts::englishId, 300);
    portal->activate(PortalGlobalShortcuts::triggerId, 400);
    portal->deactivate(PortalGlobalShortcuts::triggerId, 500);
    ASSERT_TRUE(eventually([&] { return received().size() >= 4; }));
    EXPECT_EQ(received(), (std::vector<Command>{{TriggerCommand::press, DictationMode::normal},
                                                {TriggerCommand::release, DictationMode::normal},
                                                {TriggerCommand::press, DictationMode::normal},
                                                {TriggerCommand::release, DictationMode::normal}}));
}

TEST_F(PortalGlobalShortcutsTest, AKeyAskingForTheSameShortcutsKeepsTheSession) {
    struct Case {
        const char* desktop;
        TriggerKey chosen;
    };
    const Case cases[] = {
        {"sway", TriggerKey::rightCommand},
        // Every key is Ctrl+Alt+Space there.
        {"KDE", TriggerKey::rightOption},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desktop);
        auto shortcuts = make({TriggerKey::rightCommand, c.desktop});
        ASSERT_EQ(shortcuts->state(), PortalGlobalShortcuts::State::active) << shortcuts->reason();
        const std::vector<std::string> before = portal->shortcutSessions();
        shortcuts->setTriggerKey(c.chosen);
        bus_->runSync([] {});
        EXPECT_EQ(shortcuts->state(), PortalGlobalShortcuts::State::active);
        EXPECT_EQ(shortcuts->boundShortcuts().size(), 2U);
        EXPECT_EQ(portal->shortcutSessions(), before);
        portal->activate(PortalGlobalShortcuts::triggerId, 100);
        portal->deactivate(PortalGlobalShortcuts::triggerId, 200);
        ASSERT_TRUE(eventually([&] { return received().size() == 2; }));
        shortcuts.reset();
        std::lock_guard lock(mutex);
        commands.clear();
    }
}

TEST_F(PortalGlobalShortcutsTest, ARefusedNewBindingIsSaidAndNoSessionStaysOpen) {
    auto shortcuts = make({TriggerKey::rightCommand, "sway"});
    const std::vector<std::string> before = portal->shortcutSessions();
    FakePortal::Script refusing;
    refusing.consent = 1;
    portal->setScript(refusing);
    shortcuts->setTriggerKey(TriggerKey::functionKey);
    ASSERT_TRUE(eventually([&] { return shortcuts->state() == PortalGlobalShortcuts::State::refused; }));
    EXPECT_EQ(shortcuts->reason(), PortalGlobalShortcuts::refusedReason);
    EXPECT_TRUE(shortcuts->boundShortcuts().empty());
    EXPECT_EQ(portal->boundShortcuts().at(0).preferredTrigger, "Control_R");
    // Neither the old session nor the refused one stays open.
    EXPECT_TRUE(eventually([&] { return portal->shortcutSessions().empty(); }));
    portal->activateOn(before[0], PortalGlobalShortcuts::triggerId, 100);
    bus_->runSync([] {});
    EXPECT_TRUE(received().empty());
}

TEST_F(PortalGlobalShortcutsTest, AKeyChosenWhileThePortalIsAwayIsBoundWhenItComesBack) {
    auto shortcuts = make({TriggerKey::rightCommand, "sway"});
    portal->goAway();
    ASSERT_TRUE(eventually([&] { return shortcuts->reason() == portalNotRespondingReason; }));
    shortcuts->setTriggerKey(TriggerKey::rightOption);
    bus_->runSync([] {});
    EXPECT_EQ(shortcuts->state(), PortalGlobalShortcuts::State::unavailable);
    portal->comeBack();
    ASSERT_TRUE(eventually([&] { return shortcuts->state() == PortalGlobalShortcuts::State::active; }));
    EXPECT_EQ(portal->boundShortcuts().at(0).preferredTrigger, "Alt_R");
}

// Quitting while the desktop's shortcut dialog is open: its late answers find nobody to call
// back, and a session it makes after we went is not left open.
TEST_F(PortalGlobalShortcutsTest, AnswersThatComeAfterTheShortcutsWentAreIgnored) {
    FakePortal::Script script;
    script.responseDelay = std::chrono::milliseconds(300);
    portal->setScript(script);
    auto shortcuts = std::make_unique<PortalGlobalShortcuts>(
        bus_, GlobalShortcutsOptions{TriggerKey::rightCommand, "sway"},
        [this](TriggerCommand command, DictationMode mode) {
            std::lock_guard lock(mutex);
            commands.push_back({command, mode});
        });
    shortcuts->start();
    ASSERT_TRUE(eventually([&] { return !portal->shortcutSessions().empty(); }));
    shortcuts.reset();
    std::this_thread::sleep_for(script.responseDelay * 2);
    portal->activate(PortalGlobalShortcuts::triggerId, 100);
    EXPECT_TRUE(eventually([&] { return portal->shortcutSessions().empty(); }));
    EXPECT_TRUE(received().empty());
}

TEST_F(PortalGlobalShortcutsTest, SharesTheBusWithTheRemoteDesktopSession) {
    auto session = makeSession(bus_);
    auto shortcuts = make({TriggerKey::rightCommand, "sway"});
    ASSERT_EQ(startAndSettle(*session), RemoteDesktopState::active);
    EXPECT_EQ(shortcuts->state(), PortalGlobalShortcuts::State::active);
    // One registration for both.
    EXPECT_EQ(portal->registeredAppIds().size(), 1U);
}

}  // namespace
}  // namespace nupo::portal
