#include "platform/linux/portal/portal_key_synthesizer.h"

#include <gtest/gtest.h>

#include "core/model/key_vocabulary.h"
#include "platform/linux/portal/support/portal_fixture.h"

namespace nupo::portal {
namespace {

using testing_support::eventually;
using testing_support::FakePortal;
using Keysym = FakePortal::KeysymCall;

constexpr std::uint32_t v = 0x76;
constexpr std::uint32_t insert = 0xff63;
constexpr std::uint32_t controlL = 0xffe3;
constexpr std::uint32_t shiftL = 0xffe1;

class PortalKeySynthesizerTest : public testing_support::PortalTest {
protected:
    void SetUp() override {
        session = makeSession(bus_);
        ASSERT_EQ(startAndSettle(*session), RemoteDesktopState::active);
    }

    bool press(PortalKeySynthesizer& keys, std::uint16_t keyCode, std::uint64_t flags) {
        auto source = keys.makePrivateEventSource();
        if (!source) return false;
        auto down = source->makeKeyboardEvent(keyCode, true);
        auto up = source->makeKeyboardEvent(keyCode, false);
        if (!down || !up) return false;
        down->setFlags(flags);
        up->setFlags(flags);
        return keys.post(*down) && keys.post(*up);
    }

    std::shared_ptr<PortalBus> bus_ = connect();
    std::shared_ptr<PortalRemoteDesktopSession> session;
};

TEST_F(PortalKeySynthesizerTest, SendsTheChordAsKeysymsInOrder) {
    struct Case {
        const char* name;
        std::uint16_t keyCode;
        std::uint64_t flags;
        std::vector<Keysym> expected;
    };
    using namespace modifier_flag;
    const Case cases[] = {
        {"Ctrl+V", key_code::v, control, {{controlL, true}, {v, true}, {v, false}, {controlL, false}}},
        {"Ctrl+Shift+V (terminals)",
         key_code::v,
         control | shift,
         {{controlL, true}, {shiftL, true}, {v, true}, {v, false}, {shiftL, false}, {controlL, false}}},
        {"Shift+Insert",
         key_code::insert,
         shift,
         {{shiftL, true}, {insert, true}, {insert, false}, {shiftL, false}}},
        {"a modifier with its own flag goes down once",
         key_code::control,
         control,
         {{controlL, true}, {controlL, false}}},
    };
    PortalKeySynthesizer keys(session);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        portal->clearKeysyms();
        ASSERT_TRUE(press(keys, c.keyCode, c.flags));
        EXPECT_EQ(portal->keysyms(), c.expected);
    }
}

TEST_F(PortalKeySynthesizerTest, TypesNothingButTheChordsKeys) {
    PortalKeySynthesizer keys(session);
    auto source = keys.makePrivateEventSource();
    ASSERT_NE(source, nullptr);
    // Letters other than V are never typed: text goes by the clipboard only.
    EXPECT_EQ(source->makeKeyboardEvent(0 /* A */, true), nullptr);
    EXPECT_EQ(source->makeKeyboardEvent(key_code::unmapped, true), nullptr);
}

TEST_F(PortalKeySynthesizerTest, MakesNoSourceWhileTheSessionIsNotActive) {
    PortalKeySynthesizer keys(session);
    portal->goAway();
    ASSERT_TRUE(eventually([&] { return session->state() != RemoteDesktopState::active; }));
    EXPECT_EQ(keys.makePrivateEventSource(), nullptr);
}

TEST_F(PortalKeySynthesizerTest, ARefusedKeyLeavesNothingDown) {
    PortalKeySynthesizer keys(session);
    auto source = keys.makePrivateEventSource();
    ASSERT_NE(source, nullptr);
    auto down = source->makeKeyboardEvent(key_code::v, true);
    down->setFlags(modifier_flag::control);
    // The portal stops taking keys once the session is gone mid-chord.
    portal->closeSessionFromDesktop(portal->remoteDesktopSessions().front());
    ASSERT_TRUE(eventually([&] { return session->state() == RemoteDesktopState::closed; }));
    EXPECT_FALSE(keys.post(*down));
    EXPECT_TRUE(portal->keysyms().empty());
}

TEST_F(PortalKeySynthesizerTest, AnEventOfAnotherSynthesizerIsRefused) {
    PortalKeySynthesizer keys(session);
    PortalKeySynthesizer other(session);
    auto source = other.makePrivateEventSource();
    auto down = source->makeKeyboardEvent(key_code::v, true);
    EXPECT_FALSE(keys.post(*down));
    EXPECT_TRUE(portal->keysyms().empty());
}

TEST_F(PortalKeySynthesizerTest, LetsGoOfHeldKeysWhenDestroyed) {
    {
        PortalKeySynthesizer keys(session);
        auto source = keys.makePrivateEventSource();
        auto down = source->makeKeyboardEvent(key_code::v, true);
        down->setFlags(modifier_flag::control);
        ASSERT_TRUE(keys.post(*down));
    }
    EXPECT_EQ(portal->keysyms(),
              (std::vector<Keysym>{{controlL, true}, {v, true}, {v, false}, {controlL, false}}));
}

TEST_F(PortalKeySynthesizerTest, HeldModifiersComeFromTheKeySource) {
    PortalKeySynthesizer without(session);
    EXPECT_EQ(without.heldModifierFlags(), 0U);
    PortalKeySynthesizer with(session, [] { return modifier_flag::shift; });
    EXPECT_EQ(with.heldModifierFlags(), modifier_flag::shift);
}

}  // namespace
}  // namespace nupo::portal
