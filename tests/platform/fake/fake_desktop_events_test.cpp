#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/async/manual_executor.h"
#include "platform/fake/fake_desktop_events.h"
#include "platform/fake/fake_secure_input.h"

namespace nupo::fake {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::uint64_t everyType = ~std::uint64_t{0};

struct Recorder {
    std::vector<DesktopEvent> events;
    DesktopEventSource::EventHandler handler() {
        return [this](const DesktopEvent& event) { events.push_back(event); };
    }
};

DesktopEvent flagsChanged(std::uint16_t keyCode, std::uint64_t flags) {
    return {DesktopEventType::flagsChanged, keyCode, flags};
}

TEST(FakeDesktopEvents, ModifierKeysSpeakTheKeyVocabulary) {
    using namespace modifier_flag;
    struct Case {
        ModifierKey key;
        std::uint16_t keyCode;
        std::uint64_t flags;
    };
    const Case cases[] = {
        {ModifierKey::leftSuper, key_code::leftCommand, command | leftCommand},
        {ModifierKey::rightSuper, key_code::rightCommand, command | rightCommand},
        {ModifierKey::leftAlt, key_code::option, option | leftOption},
        {ModifierKey::rightAlt, key_code::rightOption, option | rightOption},
        {ModifierKey::leftCtrl, key_code::control, control},
        {ModifierKey::rightCtrl, key_code::function, function},
        {ModifierKey::leftShift, key_code::shift, shift},
        {ModifierKey::rightShift, key_code::rightShift, shift},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyCode);
        FakeDesktopEventSource desktop;
        Recorder recorder;
        auto token = desktop.addGlobalMonitor(everyType, recorder.handler());
        desktop.press(c.key);
        EXPECT_EQ(desktop.heldFlags(), c.flags);
        desktop.release(c.key);
        EXPECT_THAT(recorder.events,
                    ElementsAre(flagsChanged(c.keyCode, c.flags), flagsChanged(c.keyCode, 0)));
    }
    EXPECT_EQ(physicalKeyOf(TriggerKey::rightCommand), ModifierKey::rightSuper);
    EXPECT_EQ(physicalKeyOf(TriggerKey::rightOption), ModifierKey::rightAlt);
    EXPECT_EQ(physicalKeyOf(TriggerKey::functionKey), ModifierKey::rightCtrl);
}

TEST(FakeDesktopEvents, HeldModifiersAccumulateAndTravelWithKeysAndClicks) {
    using namespace modifier_flag;
    FakeDesktopEventSource desktop;
    Recorder recorder;
    auto token = desktop.addGlobalMonitor(everyType, recorder.handler());
    desktop.pressShift();
    desktop.pressTrigger(TriggerKey::rightCommand);
    desktop.press(ModifierKey::leftSuper);
    desktop.releaseTrigger(TriggerKey::rightCommand);
    desktop.typeKey();
    desktop.click(DesktopEventType::rightMouseDown);
    const std::uint64_t afterRelease = shift | command | leftCommand;
    EXPECT_THAT(recorder.events,
                ElementsAre(flagsChanged(key_code::shift, shift),
                            flagsChanged(key_code::rightCommand, shift | command | rightCommand),
                            flagsChanged(key_code::leftCommand, shift | command | rightCommand | leftCommand),
                            flagsChanged(key_code::rightCommand, afterRelease),
                            DesktopEvent{DesktopEventType::keyDown, key_code::v, afterRelease},
                            DesktopEvent{DesktopEventType::keyUp, key_code::v, afterRelease},
                            DesktopEvent{DesktopEventType::rightMouseDown, 0, afterRelease}));

    desktop.forgetHeldKeys();
    EXPECT_EQ(desktop.heldFlags(), 0u);
}

TEST(FakeDesktopEvents, MonitorsSeeOnlyTheTypesOfTheirMaskAndTheirScope) {
    FakeDesktopEventSource desktop;
    Recorder global;
    Recorder local;
    auto g = desktop.addGlobalMonitor(hotkeyEventMask, global.handler());
    auto l = desktop.addLocalMonitor(hotkeyEventMask, local.handler());

    desktop.pressEscape();  // the key up is outside the mask
    desktop.deliverTo(MonitorScope::local);
    desktop.click(DesktopEventType::otherMouseDown);
    EXPECT_EQ(desktop.post(DesktopEvent{DesktopEventType::keyUp, key_code::v, 0}, MonitorScope::local), 0u);

    EXPECT_THAT(global.events, ElementsAre(DesktopEvent{DesktopEventType::keyDown, key_code::escape, 0}));
    EXPECT_THAT(local.events, ElementsAre(DesktopEvent{DesktopEventType::otherMouseDown, 0, 0}));
}

TEST(FakeDesktopEvents, RegistrationsAreInspectableAndTheirTokensUnregister) {
    FakeDesktopEventSource desktop;
    int sleeps = 0;
    auto g = desktop.addGlobalMonitor(hotkeyEventMask, {});
    auto l = desktop.addLocalMonitor(0x400, {});
    auto s = desktop.observe(SessionNotification::willSleep, [&] { ++sleeps; });
    auto a = desktop.observe(SessionNotification::didActivateApplication, {});
    EXPECT_EQ(desktop.monitors(), (std::vector<MonitorRegistration>{{MonitorScope::global, hotkeyEventMask},
                                                                    {MonitorScope::local, 0x400}}));
    EXPECT_EQ(desktop.monitorCount(MonitorScope::global), 1u);
    EXPECT_EQ(desktop.observerCount(SessionNotification::willSleep), 1u);
    EXPECT_EQ(desktop.observerCount(SessionNotification::screensDidSleep), 0u);
    EXPECT_THAT(desktop.observedNotifications(),
                ElementsAre(SessionNotification::willSleep, SessionNotification::didActivateApplication));

    EXPECT_EQ(desktop.post(SessionNotification::willSleep), 1u);
    EXPECT_EQ(sleeps, 1);
    s.reset();
    EXPECT_EQ(desktop.post(SessionNotification::willSleep), 0u);
    g = Registration();
    EXPECT_EQ(desktop.monitors(), (std::vector<MonitorRegistration>{{MonitorScope::local, 0x400}}));
    EXPECT_EQ(desktop.registrationCount(), 2u);
}

TEST(FakeDesktopEvents, AHandlerUnregisteredDuringAPostIsNotCalled) {
    FakeDesktopEventSource desktop;
    Registration second;
    int secondCalls = 0;
    auto first = desktop.addGlobalMonitor(everyType, [&](const DesktopEvent&) { second.reset(); });
    second = desktop.addGlobalMonitor(everyType, [&](const DesktopEvent&) { ++secondCalls; });
    desktop.typeKey();
    EXPECT_EQ(secondCalls, 0);
}

TEST(FakeDesktopEvents, TokensMayOutliveTheSource) {
    Registration token;
    {
        FakeDesktopEventSource desktop;
        token = desktop.addGlobalMonitor(everyType, {});
    }
    token.reset();
    EXPECT_FALSE(token.active());
}

TEST(FakeDesktopEvents, EventsPostedOnAnotherThreadAreDeliveredOnIt) {
    FakeDesktopEventSource desktop;
    std::thread::id deliveredOn;
    auto token = desktop.addGlobalMonitor(
        everyType, [&](const DesktopEvent&) { deliveredOn = std::this_thread::get_id(); });
    std::thread::id poster;
    std::thread([&] {
        poster = std::this_thread::get_id();
        desktop.pressTrigger(TriggerKey::functionKey);
    }).join();
    EXPECT_EQ(deliveredOn, poster);
    EXPECT_EQ(desktop.heldFlags(), modifier_flag::function);
}

TEST(FakeSecureInput, AFlagThatCanTurnOnAtAnInstantAndCountsQueries) {
    ManualExecutor executor;
    FakeSecureInput secure;
    EXPECT_FALSE(secure.isSecureEventInputEnabled());
    secure.setEnabled(true);
    EXPECT_TRUE(secure.isSecureEventInputEnabled());

    secure.enableAt(executor, executor.now() + seconds(1.0));
    EXPECT_FALSE(secure.isSecureEventInputEnabled());
    executor.advance(seconds(1.0));
    EXPECT_TRUE(secure.isSecureEventInputEnabled());
    secure.setEnabled(false);
    EXPECT_FALSE(secure.isSecureEventInputEnabled());
    EXPECT_EQ(secure.queryCount(), 5);
}

}  // namespace
}  // namespace nupo::fake
