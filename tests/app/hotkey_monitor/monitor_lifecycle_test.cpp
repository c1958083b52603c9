// Starting, stopping, new settings, the owner's resets, and events from other threads.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/hotkey_monitor/monitor_harness.h"

namespace nupo::testing_support {
namespace {

using fake::MonitorRegistration;
using fake::MonitorScope;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr auto rightCommand = TriggerKey::rightCommand;
constexpr auto rightOption = TriggerKey::rightOption;

const std::vector<MonitorRegistration> oneSetOfMonitors{{MonitorScope::global, hotkeyEventMask},
                                                        {MonitorScope::local, hotkeyEventMask}};
const std::vector<SessionNotification> observersInOrder{
    SessionNotification::willSleep, SessionNotification::screensDidSleep,
    SessionNotification::sessionDidResignActive, SessionNotification::didActivateApplication};

// ---- Registrations --------------------------------------------------------------------------

TEST(MonitorLifecycle, ConstructionDoesNotListen) {
    ManualExecutor executor;
    fake::FakeDesktopEventSource desktop;
    GlobalHotkeyMonitor monitor(executor, desktop, rightCommand, 0.35);
    EXPECT_EQ(desktop.registrationCount(), 0u);
    EXPECT_FALSE(monitor.isListening());
    EXPECT_FALSE(monitor.isTriggerDown());
    EXPECT_FALSE(monitor.stateMachine().isRecording());
    EXPECT_EQ(monitor.stateMachine().minRecordingSeconds(), 0.35);
    EXPECT_EQ(monitor.triggerKey(), rightCommand);
}

TEST(MonitorLifecycle, StartRegistersBothMonitorsAndTheFourObserversInOrder) {
    MonitorHarness h;
    EXPECT_TRUE(h.monitor->isListening());
    EXPECT_EQ(h.desktop.monitors(), oneSetOfMonitors);
    EXPECT_EQ(h.desktop.observedNotifications(), observersInOrder);
}

TEST(MonitorLifecycle, StartingTwiceLeavesExactlyOneSetOfRegistrations) {
    MonitorHarness h;
    h.monitor->start();
    EXPECT_EQ(h.desktop.monitors(), oneSetOfMonitors);
    EXPECT_EQ(h.desktop.observedNotifications(), observersInOrder);
    for (SessionNotification n : observersInOrder) EXPECT_EQ(h.desktop.observerCount(n), 1u);

    h.desktop.pressTrigger(rightCommand);
    EXPECT_THAT(h.take(), ElementsAre(startNormal));
}

TEST(MonitorLifecycle, RestartingEndsTheRecordingWithoutAnAction) {
    MonitorHarness h;
    h.desktop.pressTrigger(rightCommand);
    h.take();
    h.monitor->start();
    EXPECT_FALSE(h.monitor->stateMachine().isRecording());
    EXPECT_FALSE(h.monitor->isTriggerDown());
    h.desktop.releaseTrigger(rightCommand);
    EXPECT_THAT(h.take(), IsEmpty());
}

TEST(MonitorLifecycle, StopRemovesEverythingAndResetsButKeepsTheCallbacks) {
    MonitorHarness h;
    h.desktop.pressTrigger(rightCommand);
    h.take();

    h.monitor->stop();
    EXPECT_EQ(h.desktop.registrationCount(), 0u);
    EXPECT_FALSE(h.monitor->isListening());
    EXPECT_FALSE(h.monitor->isTriggerDown());
    EXPECT_FALSE(h.monitor->stateMachine().isRecording());
    EXPECT_THAT(h.take(), IsEmpty());
    // Nobody listens any more.
    EXPECT_EQ(h.desktop.post(DesktopEvent{DesktopEventType::keyDown, key_code::escape, 0}), 0u);
    EXPECT_EQ(h.desktop.post(SessionNotification::didActivateApplication), 0u);
    h.monitor->stop();

    h.monitor->start();
    h.desktop.forgetHeldKeys();
    h.desktop.pressTrigger(rightCommand);
    h.desktop.pressEscape();
    h.desktop.pressEscape();
    EXPECT_THAT(h.take(), ElementsAre(startNormal, cancelled(CancelReason::userCancelled)));
    EXPECT_EQ(h.escapesWhileIdle, 1);
}

TEST(MonitorLifecycle, DestroyingTheMonitorUnregistersEverything) {
    MonitorHarness h;
    EXPECT_EQ(h.desktop.registrationCount(), 6u);
    h.monitor.reset();
    EXPECT_EQ(h.desktop.registrationCount(), 0u);
}

TEST(MonitorLifecycle, EventsToOurOwnWindowsCountLikeDesktopEvents) {
    MonitorHarness h;
    h.desktop.deliverTo(MonitorScope::local);
    h.desktop.pressTrigger(rightCommand);
    h.executor.advance(seconds(1));
    h.desktop.releaseTrigger(rightCommand);
    h.desktop.pressEscape();
    EXPECT_THAT(h.take(), ElementsAre(startNormal, finishNormal));
    EXPECT_EQ(h.escapesWhileIdle, 1);
}

// ---- Settings -------------------------------------------------------------------------------

TEST(MonitorSettings, ANewTriggerKeyForgetsTheRecordingSilently) {
    MonitorHarness h(rightCommand, 0.35);
    h.desktop.pressTrigger(rightCommand);
    h.take();

    h.monitor->update(rightOption, 0.35);
    EXPECT_FALSE(h.monitor->stateMachine().isRecording());
    EXPECT_FALSE(h.monitor->isTriggerDown());
    EXPECT_EQ(h.monitor->triggerKey(), rightOption);
    h.executor.advance(seconds(1));
    h.desktop.releaseTrigger(rightCommand);
    EXPECT_THAT(h.take(), IsEmpty());

    h.desktop.pressTrigger(rightOption);
    h.executor.advance(seconds(1));
    h.desktop.releaseTrigger(rightOption);
    EXPECT_THAT(h.take(), ElementsAre(startNormal, finishNormal));
}

TEST(MonitorSettings, ANewMinimumForgetsTheRecordingAndAppliesToTheNextOne) {
    MonitorHarness h(rightCommand, 0.35);
    h.desktop.pressTrigger(rightCommand);
    h.take();

    h.monitor->update(rightCommand, 1.0);
    EXPECT_FALSE(h.monitor->stateMachine().isRecording());
    EXPECT_EQ(h.monitor->stateMachine().minRecordingSeconds(), 1.0);
    h.desktop.releaseTrigger(rightCommand);
    EXPECT_THAT(h.take(), IsEmpty());

    h.desktop.pressTrigger(rightCommand);
    h.executor.advance(seconds(0.5));
    h.desktop.releaseTrigger(rightCommand);
    h.desktop.pressTrigger(rightCommand);
    h.executor.advance(seconds(1.0));
    h.desktop.releaseTrigger(rightCommand);
    EXPECT_THAT(h.take(),
                ElementsAre(startNormal, cancelled(CancelReason::tooShort), startNormal, finishNormal));
}

TEST(MonitorSettings, EqualSettingsChangeNothing) {
    MonitorHarness h(rightCommand, 0.35);
    h.desktop.pressTrigger(rightCommand);
    h.executor.advance(seconds(0.2));
    h.monitor->update(rightCommand, 0.35);
    EXPECT_TRUE(h.monitor->stateMachine().isRecording());
    EXPECT_TRUE(h.monitor->isTriggerDown());
    h.executor.advance(seconds(0.2));
    h.desktop.releaseTrigger(rightCommand);
    // Still timed from the original press.
    EXPECT_THAT(h.take(), ElementsAre(startNormal, finishNormal));
}

// ---- The owner's own resets -----------------------------------------------------------------

TEST(MonitorOwner, ResetTriggerEndsTheRecordingWithoutAnAction) {
    MonitorHarness h;
    h.desktop.pressTrigger(rightCommand);
    h.monitor->resetTrigger();
    EXPECT_FALSE(h.monitor->isTriggerDown());
    EXPECT_FALSE(h.monitor->stateMachine().isRecording());
    h.executor.advance(seconds(1));
    h.desktop.releaseTrigger(rightCommand);
    EXPECT_THAT(h.take(), ElementsAre(startNormal));

    h.desktop.pressTrigger(rightCommand);
    EXPECT_THAT(h.take(), ElementsAre(startNormal));
}

TEST(MonitorOwner, ARefusedStartResetFromInsideTheCallbackSticks) {
    MonitorHarness h;
    h.monitor->onAction = [&](const HotkeyAction& action) {
        h.actions.push_back(action);
        if (action == startNormal) h.monitor->resetTrigger();
    };
    h.desktop.pressTrigger(rightCommand);
    EXPECT_FALSE(h.monitor->isTriggerDown());
    h.desktop.typeKey();
    h.executor.advance(seconds(1));
    h.desktop.releaseTrigger(rightCommand);
    EXPECT_THAT(h.take(), ElementsAre(startNormal));
}

TEST(MonitorOwner, APressWhileTheTriggerIsStillMarkedDownIsNoNewRecording) {
    MonitorHarness h;
    h.desktop.pressTrigger(rightCommand);
    // The machine goes idle but the key is still held: a repeated press of it (as auto-repeat
    // sends) must not start a second recording.
    h.monitor->stateMachine().reset();
    h.desktop.pressTrigger(rightCommand);
    EXPECT_FALSE(h.monitor->stateMachine().isRecording());
    EXPECT_TRUE(h.monitor->isTriggerDown());
    EXPECT_THAT(h.take(), ElementsAre(startNormal));
}

// The owner may let the monitor go from inside a callback (at termination, say); the callback
// being run must not go with it. Its own captures are used after the monitor has gone.
TEST(MonitorOwner, ACallbackMayDestroyTheMonitorThatCallsIt) {
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "onEscapeWhileIdle" : "onAction");
        MonitorHarness h;
        auto calls = std::make_shared<std::vector<std::string>>();
        auto destroy = [&h, calls, name = std::string(64, escape ? 'e' : 'a')] {
            h.monitor.reset();
            calls->push_back(name);
        };
        h.monitor->onAction = [destroy](const HotkeyAction&) { destroy(); };
        h.monitor->onEscapeWhileIdle = destroy;
        if (escape) {
            h.desktop.pressEscape();
        } else {
            h.desktop.pressTrigger(rightCommand);
        }
        EXPECT_EQ(h.monitor, nullptr);
        EXPECT_THAT(*calls, ElementsAre(std::string(64, escape ? 'e' : 'a')));
        EXPECT_EQ(h.desktop.registrationCount(), 0u);
    }
}

TEST(MonitorOwner, TheOwnersWritesThroughTheAccessorsAreWhatTheMonitorSees) {
    MonitorHarness h;
    h.desktop.pressTrigger(rightCommand);
    // Trigger marked up while the machine still records: the release is not the trigger's.
    h.monitor->setTriggerDown(false);
    h.executor.advance(seconds(1));
    h.desktop.releaseTrigger(rightCommand);
    EXPECT_TRUE(h.monitor->stateMachine().isRecording());
    h.monitor->stateMachine().reset();
    h.desktop.pressTrigger(rightCommand);
    EXPECT_THAT(h.take(), ElementsAre(startNormal, startNormal));
}

// ---- Threads --------------------------------------------------------------------------------

TEST(MonitorThreads, EventsFromAnotherThreadReachTheMachineOnTheMainExecutor) {
    MonitorHarness h(rightCommand, 0.35);
    std::vector<std::thread::id> reportedOn;
    h.monitor->onAction = [&](const HotkeyAction& action) {
        h.actions.push_back(action);
        reportedOn.push_back(std::this_thread::get_id());
    };

    std::thread([&] {
        h.desktop.pressShift();
        h.desktop.pressTrigger(rightCommand);
    }).join();
    EXPECT_THAT(h.take(), IsEmpty());
    EXPECT_FALSE(h.monitor->isTriggerDown());
    EXPECT_EQ(h.executor.readyJobs(), 2u);
    h.executor.runUntilIdle();
    EXPECT_THAT(h.take(), ElementsAre(startEnglish));

    // Timed by the main executor's clock when the event is handled.
    h.executor.advance(seconds(0.35));
    std::thread([&] { h.desktop.releaseTrigger(rightCommand); }).join();
    h.executor.runUntilIdle();
    EXPECT_THAT(h.take(), ElementsAre(finishEnglish));

    std::thread([&] { h.desktop.post(SessionNotification::willSleep); }).join();
    h.executor.runUntilIdle();
    EXPECT_THAT(reportedOn, ElementsAre(std::this_thread::get_id(), std::this_thread::get_id()));
}

TEST(MonitorThreads, EventsOnTheMainThreadAreHandledAtOnce) {
    MonitorHarness h;
    h.desktop.pressTrigger(rightCommand);
    EXPECT_EQ(h.executor.readyJobs(), 0u);
    EXPECT_THAT(h.take(), ElementsAre(startNormal));
}

TEST(MonitorThreads, AnEventInFlightWhenTheMonitorGoesDoesNothing) {
    MonitorHarness h;
    std::thread([&] {
        h.desktop.pressTrigger(rightCommand);
        h.desktop.pressEscape();
    }).join();
    h.monitor.reset();
    EXPECT_EQ(h.executor.runUntilIdle(), 2u);
    EXPECT_THAT(h.take(), IsEmpty());
    EXPECT_EQ(h.escapesWhileIdle, 0);
}

TEST(MonitorThreads, AStreamOfEventsFromAnotherThreadSurvivesTheMonitorGoing) {
    MonitorHarness h(rightCommand, 0.0);
    std::atomic<bool> done{false};
    std::thread person([&] {
        for (int i = 0; i < 2000; ++i) {
            h.desktop.pressTrigger(rightCommand);
            h.desktop.releaseTrigger(rightCommand);
        }
        done = true;
    });
    // Handle some of them, then let the monitor go while events keep coming.
    while (h.actions.size() < 20) {
        const bool finished = done;  // read first: jobs it posted are queued by then
        if (!h.executor.runOne() && finished) break;
    }
    h.monitor.reset();
    person.join();
    const std::size_t reported = h.actions.size();
    h.executor.runUntilIdle();
    EXPECT_EQ(h.actions.size(), reported);
    EXPECT_GT(reported, 0u);
}

TEST(MonitorThreads, AnEventInFlightWhenTheExecutorGoesIsDropped) {
    auto executor = std::make_unique<ManualExecutor>();
    fake::FakeDesktopEventSource desktop;
    GlobalHotkeyMonitor monitor(*executor, desktop, rightCommand, 0.35);
    int actions = 0;
    monitor.onAction = [&](const HotkeyAction&) { ++actions; };
    monitor.start();
    std::thread([&] { desktop.pressTrigger(rightCommand); }).join();
    executor.reset();
    std::thread([&] { desktop.releaseTrigger(rightCommand); }).join();
    EXPECT_EQ(actions, 0);
}

}  // namespace
}  // namespace nupo::testing_support
