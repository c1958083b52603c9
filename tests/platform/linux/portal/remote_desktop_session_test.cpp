#include "platform/linux/portal/remote_desktop_session.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/io/atomic_file.h"
#include "platform/linux/portal/support/portal_fixture.h"

namespace nupo::portal {
namespace {

using testing_support::eventually;
using testing_support::FakePortal;
using testing_support::permissionsOf;

class RemoteDesktopSessionTest : public testing_support::PortalTest {};

TEST_F(RemoteDesktopSessionTest, AsksOnceAndRestoresWithTheSavedTokenNextTime) {
    {
        auto bus = connect();
        auto session = makeSession(bus);
        ASSERT_EQ(startAndSettle(*session), RemoteDesktopState::active) << session->reason();
        EXPECT_TRUE(session->reason().empty());
        EXPECT_TRUE(session->notice().empty());
        EXPECT_EQ(portal->dialogsShown(), 1);
        EXPECT_EQ(portal->restoreTokensReceived(), (std::vector<std::optional<std::string>>{std::nullopt}));
        EXPECT_EQ(portal->persistModesReceived(), (std::vector<std::optional<std::uint32_t>>{2U}));
        EXPECT_EQ(io::readFile(tokenFile()), "restore-1\n");
        EXPECT_EQ(permissionsOf(tokenFile()), 0600U);
        EXPECT_EQ(portal->remoteDesktopSessions().size(), 1U);
    }
    // Closed with the program.
    EXPECT_TRUE(eventually([&] { return portal->remoteDesktopSessions().empty(); }));

    // Someone loosened the file meanwhile; the new token is written 0600 all the same.
    ASSERT_EQ(::chmod(tokenFile().c_str(), 0644), 0);
    auto bus = connect();
    auto session = makeSession(bus);
    ASSERT_EQ(startAndSettle(*session), RemoteDesktopState::active) << session->reason();
    EXPECT_EQ(portal->dialogsShown(), 1);
    EXPECT_EQ(portal->restoreTokensReceived().back(), std::optional<std::string>("restore-1"));
    EXPECT_EQ(io::readFile(tokenFile()), "restore-2\n");
    EXPECT_EQ(permissionsOf(tokenFile()), 0600U);
}

TEST_F(RemoteDesktopSessionTest, RegistersOurApplicationBeforeAnyPortalCall) {
    auto bus = connect();
    auto session = makeSession(bus);
    ASSERT_EQ(startAndSettle(*session), RemoteDesktopState::active);
    const auto calls = portal->calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "host.portal.Registry.Register");
    EXPECT_EQ(portal->registeredAppIds(), std::vector<std::string>{"dev.nupo.nupo2"});
    EXPECT_TRUE(bus->isRegistered());
}

TEST_F(RemoteDesktopSessionTest, WorksWithAPortalOfNoRegistry) {
    FakePortal::Script script;
    script.registry = false;
    portal->goAway();
    portal.reset();
    portal = std::make_unique<FakePortal>(bus.address(), script);
    auto bus = connect();
    auto session = makeSession(bus);
    EXPECT_EQ(startAndSettle(*session), RemoteDesktopState::active);
    EXPECT_FALSE(bus->isRegistered());
}

TEST_F(RemoteDesktopSessionTest, ARefusalLeavesAReasonAndNoTokenNorSession) {
    for (const std::uint32_t answer : {1U, 2U}) {
        SCOPED_TRACE(answer);
        FakePortal::Script script;
        script.consent = answer;
        portal->setScript(script);
        auto bus = connect();
        auto session = makeSession(bus);
        EXPECT_EQ(startAndSettle(*session), RemoteDesktopState::refused);
        EXPECT_EQ(session->reason(), PortalRemoteDesktopSession::refusedReason);
        EXPECT_TRUE(session->sessionHandle().empty());
        EXPECT_FALSE(std::filesystem::exists(tokenFile()));
        EXPECT_TRUE(eventually([&] { return portal->remoteDesktopSessions().empty(); }));
    }
}

TEST_F(RemoteDesktopSessionTest, AskingAgainAfterARefusalCanSucceed) {
    FakePortal::Script script;
    script.consent = 1;
    portal->setScript(script);
    auto bus = connect();
    auto session = makeSession(bus);
    ASSERT_EQ(startAndSettle(*session), RemoteDesktopState::refused);
    portal->setScript({});
    EXPECT_EQ(startAndSettle(*session), RemoteDesktopState::active);
    EXPECT_EQ(portal->dialogsShown(), 2);
}

TEST_F(RemoteDesktopSessionTest, WhatThePortalLacksIsSaidPlainly) {
    struct Case {
        const char* name;
        FakePortal::Script script;
        std::string reason;
    };
    FakePortal::Script noRemoteDesktop;
    noRemoteDesktop.remoteDesktop = false;
    FakePortal::Script noKeyboard;
    noKeyboard.availableDeviceTypes = 2;
    FakePortal::Script keyboardNotGranted;
    keyboardNotGranted.grantedDevices = 2;
    const Case cases[] = {
        {"no RemoteDesktop", noRemoteDesktop, PortalRemoteDesktopSession::noRemoteDesktopReason},
        {"no keyboard device", noKeyboard, PortalRemoteDesktopSession::noKeyboardReason},
        {"keyboard not granted", keyboardNotGranted, PortalRemoteDesktopSession::keyboardNotGrantedReason},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        portal->goAway();
        portal.reset();
        portal = std::make_unique<FakePortal>(bus.address(), c.script);
        auto bus = connect();
        auto session = makeSession(bus);
        EXPECT_NE(startAndSettle(*session), RemoteDesktopState::active);
        EXPECT_EQ(session->reason(), c.reason);
    }
}

TEST_F(RemoteDesktopSessionTest, WithoutAnyPortalTheReasonSaysSo) {
    portal->goAway();
    auto bus = connect();
    auto session = makeSession(bus);
    EXPECT_EQ(startAndSettle(*session), RemoteDesktopState::unavailable);
    EXPECT_EQ(session->reason(), PortalRemoteDesktopSession::portalGoneReason);
}

TEST_F(RemoteDesktopSessionTest, AVersionOnePortalIsAskedWithoutPersistence) {
    FakePortal::Script script;
    script.remoteDesktopVersion = 1;
    script.persist = false;
    portal->goAway();
    portal.reset();
    portal = std::make_unique<FakePortal>(bus.address(), script);
    ASSERT_TRUE(RestoreTokenFile(tokenFile()).save("old"));
    auto bus = connect();
    auto session = makeSession(bus);
    EXPECT_EQ(startAndSettle(*session), RemoteDesktopState::active);
    EXPECT_EQ(portal->restoreTokensReceived(), (std::vector<std::optional<std::string>>{std::nullopt}));
    EXPECT_EQ(portal->persistModesReceived(), (std::vector<std::optional<std::uint32_t>>{std::nullopt}));
    EXPECT_EQ(session->notice(), PortalRemoteDesktopSession::notRememberedNotice);
}

TEST_F(RemoteDesktopSessionTest, ADesktopThatKeepsNoTokenLeavesNoStaleOneBehind) {
    ASSERT_TRUE(RestoreTokenFile(tokenFile()).save("spent"));
    FakePortal::Script forgetful;
    forgetful.persist = false;
    portal->setScript(forgetful);
    auto bus = connect();
    auto session = makeSession(bus);
    ASSERT_EQ(startAndSettle(*session), RemoteDesktopState::active);
    EXPECT_EQ(portal->restoreTokensReceived().back(), std::optional<std::string>("spent"));
    EXPECT_FALSE(std::filesystem::exists(tokenFile()));
    EXPECT_EQ(session->notice(), PortalRemoteDesktopSession::notRememberedNotice);
}

TEST_F(RemoteDesktopSessionTest, LateAnswersAreWaitedFor) {
    FakePortal::Script script;
    script.responseDelay = std::chrono::milliseconds(300);
    portal->setScript(script);
    auto bus = connect();
    auto session = makeSession(bus);
    session->start();
    EXPECT_EQ(session->state(), RemoteDesktopState::starting);
    EXPECT_TRUE(eventually([&] { return session->state() == RemoteDesktopState::active; }));
}

// The program quitting while the desktop still asks: the answers that come after find nobody
// to call back (under the sanitizer build a use after free before).
TEST_F(RemoteDesktopSessionTest, AnswersThatComeAfterTheSessionWentAreIgnored) {
    for (const bool clipboard : {false, true}) {
        SCOPED_TRACE(clipboard ? "with the clipboard" : "keys only");
        FakePortal::Script script;
        script.responseDelay = std::chrono::milliseconds(300);
        portal->setScript(script);
        auto bus = connect();
        auto session = makeSession(bus, clipboard);
        session->start();
        ASSERT_TRUE(eventually([&] { return !portal->remoteDesktopSessions().empty(); }));
        session.reset();
        // Long enough for the owed Response to arrive on the bus that is still there.
        std::this_thread::sleep_for(script.responseDelay * 2);
        EXPECT_TRUE(eventually([&] { return portal->remoteDesktopSessions().empty(); }));
    }
}

TEST_F(RemoteDesktopSessionTest, APortalThatGoesAwayIsFollowedAndRestoredWithoutAsking) {
    auto bus = connect();
    auto session = makeSession(bus);
    ASSERT_EQ(startAndSettle(*session), RemoteDesktopState::active);

    portal->goAway();
    EXPECT_TRUE(eventually([&] { return session->state() == RemoteDesktopState::unavailable; }));
    EXPECT_EQ(session->reason(), PortalRemoteDesktopSession::portalGoneReason);
    EXPECT_FALSE(session->notifyKeysym(0x76, true));

    portal->comeBack();
    EXPECT_TRUE(eventually([&] { return session->state() == RemoteDesktopState::active; }));
    EXPECT_EQ(portal->dialogsShown(), 1);
    EXPECT_EQ(portal->restoreTokensReceived().back(), std::optional<std::string>("restore-1"));
    // Registered again with the new portal process, before its first call.
    EXPECT_EQ(portal->registeredAppIds().size(), 2U);
}

TEST_F(RemoteDesktopSessionTest, APortalThatGoesAwayWhileAskingIsAskedAgainWhenBack) {
    FakePortal::Script slow;
    slow.responseDelay = std::chrono::milliseconds(2000);
    portal->setScript(slow);
    auto bus = connect();
    auto session = makeSession(bus);
    session->start();
    ASSERT_TRUE(eventually([&] { return portal->remoteDesktopSessions().size() == 1; }));
    // The answer still owed is never coming: the attempt ends instead of waiting for ever.
    portal->goAway();
    EXPECT_TRUE(eventually([&] { return session->state() == RemoteDesktopState::unavailable; }));
    EXPECT_EQ(session->reason(), PortalRemoteDesktopSession::portalGoneReason);
    portal->setScript({});
    portal->comeBack();
    EXPECT_TRUE(eventually([&] { return session->state() == RemoteDesktopState::active; }));
}

TEST_F(RemoteDesktopSessionTest, ASessionTheDesktopClosesStaysClosedUntilAskedAgain) {
    auto bus = connect();
    auto session = makeSession(bus);
    ASSERT_EQ(startAndSettle(*session), RemoteDesktopState::active);
    const auto sessions = portal->remoteDesktopSessions();
    ASSERT_EQ(sessions.size(), 1U);
    portal->closeSessionFromDesktop(sessions.front());
    EXPECT_TRUE(eventually([&] { return session->state() == RemoteDesktopState::closed; }));
    EXPECT_EQ(session->reason(), PortalRemoteDesktopSession::closedReason);
    EXPECT_EQ(startAndSettle(*session), RemoteDesktopState::active);
}

TEST(RestoreTokenFileTest, UnusableContentIsNoToken) {
    testing_support::TemporaryFolder folder;
    const auto path = folder.path() / "token";
    RestoreTokenFile file(path);
    EXPECT_EQ(file.load(), std::nullopt);
    for (const std::string& content : {std::string(), std::string("\n"), std::string("\xff\xfe", 2),
                                       std::string("a\0b", 3), std::string(5000, 'x')}) {
        io::writeFileAtomically(path, content);
        EXPECT_EQ(file.load(), std::nullopt) << content.size();
    }
    ASSERT_TRUE(file.save("abc"));
    EXPECT_EQ(file.load(), std::optional<std::string>("abc"));
    file.forget();
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace nupo::portal
