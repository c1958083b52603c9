#include "platform/linux/event_subscribers/event_subscribers.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace nupo {
namespace {

const DesktopEvent escapeDown{DesktopEventType::keyDown, key_code::escape, 0};
const DesktopEvent click{DesktopEventType::leftMouseDown, 0, 0};

TEST(EventSubscribers, EventsGoByScopeAndMaskAndAThrowingHandlerLosesOnlyItsOwn) {
    EventSubscribers subscribers;
    std::vector<std::string> calls;
    subscribers.addMonitor(EventScope::global, eventMaskBit(DesktopEventType::keyDown),
                           [&](const DesktopEvent&) {
                               calls.push_back("thrower");
                               throw std::runtime_error("handler failed");
                           });
    subscribers.addMonitor(EventScope::global, hotkeyEventMask,
                           [&](const DesktopEvent&) { calls.push_back("global"); });
    subscribers.addMonitor(EventScope::local, hotkeyEventMask,
                           [&](const DesktopEvent&) { calls.push_back("local"); });
    subscribers.deliver(escapeDown, EventScope::global);
    subscribers.deliver(click, EventScope::global);
    subscribers.deliver(click, EventScope::local);
    EXPECT_EQ(calls, (std::vector<std::string>{"thrower", "global", "global", "local"}));
}

TEST(EventSubscribers, AMonitorRemovedByAnEarlierOneIsNotCalled) {
    EventSubscribers subscribers;
    std::uint64_t second = 0;
    int secondCalls = 0;
    subscribers.addMonitor(EventScope::global, hotkeyEventMask,
                           [&](const DesktopEvent&) { EXPECT_TRUE(subscribers.removeMonitor(second)); });
    second = subscribers.addMonitor(EventScope::global, hotkeyEventMask,
                                    [&](const DesktopEvent&) { ++secondCalls; });
    subscribers.deliver(click, EventScope::global);
    EXPECT_EQ(secondCalls, 0);
    EXPECT_FALSE(subscribers.removeMonitor(second)) << "already gone";
    EXPECT_TRUE(subscribers.hasMonitors());
}

TEST(EventSubscribers, ObserversRunByNotificationAndOneMayRemoveTheNext) {
    EventSubscribers subscribers;
    std::vector<int> ran;
    std::uint64_t third = 0;
    subscribers.addObserver(SessionNotification::willSleep, [&] {
        ran.push_back(1);
        subscribers.removeObserver(third);
    });
    subscribers.addObserver(SessionNotification::screensDidSleep, [&] { ran.push_back(2); });
    third = subscribers.addObserver(SessionNotification::willSleep, [&] { ran.push_back(3); });
    subscribers.runObservers(SessionNotification::willSleep);
    EXPECT_EQ(ran, std::vector<int>{1});
    EXPECT_TRUE(subscribers.hasObserver(
        [](SessionNotification n) { return n == SessionNotification::screensDidSleep; }));
    EXPECT_FALSE(subscribers.hasObserver(
        [](SessionNotification n) { return n == SessionNotification::didActivateApplication; }));
}

}  // namespace
}  // namespace nupo
