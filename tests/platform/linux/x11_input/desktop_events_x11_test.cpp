// Keys and clicks sent with XTest over a connection of the test's own reach the real hotkey
// monitor through the X11 event source as a person's would, and switching windows ends a
// recording.

#include <X11/keysym.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/hotkey_monitor/global_hotkey_monitor.h"
#include "core/async/main_loop_executor.h"
#include "platform/linux/x11_input/support/printers.h"
#include "platform/linux/x11_input/support/x11_test_desktop.h"
#include "platform/linux/x11_input/x11_desktop_event_source.h"

namespace nupo::testing_support {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using Actions = std::vector<HotkeyAction>;
const HotkeyAction startNormal = hotkey_action::StartRecording{DictationMode::normal};
const HotkeyAction startEnglish = hotkey_action::StartRecording{DictationMode::english};
HotkeyAction cancelled(CancelReason reason) { return hotkey_action::CancelRecording{reason}; }

// Process ids of "other applications": none of them is ours.
constexpr unsigned long otherApp = 1;
constexpr unsigned long thirdApp = 2;
// Long enough to count as a recording, short enough to keep the tests quick.
constexpr double minimumSeconds = 0.05;

KeySym triggerKeysym(TriggerKey trigger) {
    switch (trigger) {
        case TriggerKey::rightCommand: return XK_Super_R;
        case TriggerKey::rightOption: return XK_Alt_R;
        case TriggerKey::functionKey: return XK_Control_R;
    }
    return XK_Super_R;
}

// The monitor on the real desktop, with another application's window in front.
class HotkeyOnDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        other_ = desktop_.createWindow("other application", otherApp);
        ASSERT_TRUE(desktop_.activate(other_));
    }

    void startMonitor(TriggerKey trigger) {
        monitor_ = std::make_unique<GlobalHotkeyMonitor>(executor_, source_, trigger, minimumSeconds);
        monitor_->onAction = [this](const HotkeyAction& action) { actions_.push_back(action); };
        monitor_->onEscapeWhileIdle = [this] { ++escapesWhileIdle_; };
        monitor_->start();
    }

    // Waits until `count` actions have come, then a little more for any that should not.
    Actions actionsAfter(std::size_t count) {
        runUntil(executor_, [&] { return actions_.size() >= count; });
        runFor(executor_, 100ms);
        return std::exchange(actions_, {});
    }

    bool recording() const { return monitor_->stateMachine().isRecording(); }

    MainLoopExecutor executor_;
    TestDesktop desktop_;
    X11DesktopEventSource source_{executor_};
    Window other_ = None;
    Actions actions_;
    int escapesWhileIdle_ = 0;
    std::unique_ptr<GlobalHotkeyMonitor> monitor_;
};

// ---- The trigger keys ------------------------------------------------------------------------

struct TriggerCase {
    std::string name;
    TriggerKey trigger;
    bool shiftHeld;
};
void PrintTo(const TriggerCase& c, std::ostream* os) { *os << c.name; }

class TriggerOnDesktop : public HotkeyOnDesktop, public ::testing::WithParamInterface<TriggerCase> {};

TEST_P(TriggerOnDesktop, HeldTriggerRecordsInTheModeOfShift) {
    const TriggerCase& c = GetParam();
    startMonitor(c.trigger);
    const DictationMode mode = c.shiftHeld ? DictationMode::english : DictationMode::normal;

    if (c.shiftHeld) desktop_.keyDown(XK_Shift_L);
    desktop_.keyDown(triggerKeysym(c.trigger));
    EXPECT_THAT(actionsAfter(1), ElementsAre(hotkey_action::StartRecording{mode}));
    std::this_thread::sleep_for(100ms);
    desktop_.keyUp(triggerKeysym(c.trigger));
    EXPECT_THAT(actionsAfter(1), ElementsAre(hotkey_action::FinishRecording{mode}));
    desktop_.releaseEverything();
}

INSTANTIATE_TEST_SUITE_P(Triggers, TriggerOnDesktop,
                         ::testing::Values(TriggerCase{"RightSuper", TriggerKey::rightCommand, false},
                                           TriggerCase{"RightSuperWithShift", TriggerKey::rightCommand, true},
                                           TriggerCase{"RightAlt", TriggerKey::rightOption, false},
                                           TriggerCase{"RightAltWithShift", TriggerKey::rightOption, true},
                                           TriggerCase{"RightCtrl", TriggerKey::functionKey, false},
                                           TriggerCase{"RightCtrlWithShift", TriggerKey::functionKey, true}),
                         [](const auto& info) { return info.param.name; });

TEST_F(HotkeyOnDesktop, OtherTriggersAndTheLeftKeysStartNothing) {
    startMonitor(TriggerKey::rightCommand);
    for (KeySym key : {XK_Super_L, XK_Alt_R, XK_Control_R, XK_Alt_L, XK_Control_L}) {
        desktop_.tap(key);
    }
    EXPECT_THAT(actionsAfter(0), IsEmpty());
}

TEST_F(HotkeyOnDesktop, ShiftPressedDuringTheRecordingSwitchesToEnglish) {
    startMonitor(TriggerKey::rightCommand);
    desktop_.keyDown(XK_Super_R);
    ASSERT_THAT(actionsAfter(1), ElementsAre(startNormal));
    desktop_.tap(XK_Shift_R);
    EXPECT_THAT(actionsAfter(1), ElementsAre(hotkey_action::SwitchMode{DictationMode::english}));
    desktop_.keyUp(XK_Super_R);
    EXPECT_THAT(actionsAfter(1), ElementsAre(hotkey_action::FinishRecording{DictationMode::english}));
}

TEST_F(HotkeyOnDesktop, ShiftHeldBeforeTheSourceStartsCounts) {
    // The translator learns it from the keymap, not from an event.
    desktop_.keyDown(XK_Shift_L);
    startMonitor(TriggerKey::rightOption);
    desktop_.keyDown(XK_Alt_R);
    EXPECT_THAT(actionsAfter(1), ElementsAre(startEnglish));
    desktop_.releaseEverything();
}

TEST_F(HotkeyOnDesktop, ReleaseTooSoonIsTooShort) {
    monitor_ = std::make_unique<GlobalHotkeyMonitor>(executor_, source_, TriggerKey::functionKey, 5.0);
    monitor_->onAction = [this](const HotkeyAction& action) { actions_.push_back(action); };
    monitor_->start();
    desktop_.keyDown(XK_Control_R);
    desktop_.keyUp(XK_Control_R);
    EXPECT_THAT(actionsAfter(2), ElementsAre(startNormal, cancelled(CancelReason::tooShort)));
}

// ---- What ends a recording -------------------------------------------------------------------

struct CancelCase {
    std::string name;
    std::function<void(TestDesktop&)> act;
    CancelReason reason;
};
void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.name; }

class CancelOnDesktop : public HotkeyOnDesktop, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(CancelOnDesktop, WhileTheTriggerIsHeld) {
    startMonitor(TriggerKey::rightCommand);
    desktop_.keyDown(XK_Super_R);
    ASSERT_THAT(actionsAfter(1), ElementsAre(startNormal));
    GetParam().act(desktop_);
    EXPECT_THAT(actionsAfter(1), ElementsAre(cancelled(GetParam().reason)));
    // The release that follows reports nothing more.
    desktop_.keyUp(XK_Super_R);
    EXPECT_THAT(actionsAfter(0), IsEmpty());
    EXPECT_FALSE(recording());
}

INSTANTIATE_TEST_SUITE_P(
    Events, CancelOnDesktop,
    ::testing::Values(
        CancelCase{"Escape", [](TestDesktop& d) { d.tap(XK_Escape); }, CancelReason::userCancelled},
        CancelCase{"ALetter", [](TestDesktop& d) { d.tap(XK_a); }, CancelReason::chordedShortcut},
        // X keycode 53 is x: it must not read as Escape.
        CancelCase{"XAtKeycode53", [](TestDesktop& d) { d.tap(XK_x); }, CancelReason::chordedShortcut},
        CancelCase{"LeftClick", [](TestDesktop& d) { d.click(1); }, CancelReason::chordedShortcut},
        CancelCase{"RightClick", [](TestDesktop& d) { d.click(3); }, CancelReason::chordedShortcut},
        CancelCase{"MiddleClick", [](TestDesktop& d) { d.click(2); }, CancelReason::chordedShortcut},
        CancelCase{"BackButton", [](TestDesktop& d) { d.click(8); }, CancelReason::chordedShortcut},
        CancelCase{"LeftCtrl", [](TestDesktop& d) { d.tap(XK_Control_L); }, CancelReason::chordedShortcut},
        CancelCase{"LeftSuper", [](TestDesktop& d) { d.tap(XK_Super_L); }, CancelReason::chordedShortcut}),
    [](const auto& info) { return info.param.name; });

TEST_F(HotkeyOnDesktop, ScrollingDuringTheRecordingChangesNothing) {
    startMonitor(TriggerKey::rightCommand);
    desktop_.keyDown(XK_Super_R);
    ASSERT_THAT(actionsAfter(1), ElementsAre(startNormal));
    for (unsigned button : {4U, 5U, 6U, 7U}) desktop_.click(button);
    std::this_thread::sleep_for(60ms);
    desktop_.keyUp(XK_Super_R);
    EXPECT_THAT(actionsAfter(1), ElementsAre(hotkey_action::FinishRecording{DictationMode::normal}));
}

TEST_F(HotkeyOnDesktop, EscapeWhileIdleIsReportedOnce) {
    startMonitor(TriggerKey::rightCommand);
    desktop_.tap(XK_Escape);
    runUntil(executor_, [&] { return escapesWhileIdle_ > 0; });
    runFor(executor_, 50ms);
    EXPECT_EQ(escapesWhileIdle_, 1);
    EXPECT_THAT(actions_, IsEmpty());
}

TEST_F(HotkeyOnDesktop, AnotherApplicationBecomingActiveIsFocusLost) {
    const Window third = desktop_.createWindow("third application", thirdApp);
    // The window manager may have given the new window the focus.
    ASSERT_TRUE(desktop_.activate(other_));
    startMonitor(TriggerKey::rightCommand);
    desktop_.keyDown(XK_Super_R);
    ASSERT_THAT(actionsAfter(1), ElementsAre(startNormal));
    ASSERT_TRUE(desktop_.activate(third));
    EXPECT_THAT(actionsAfter(1), ElementsAre(cancelled(CancelReason::focusLost)));
    desktop_.releaseEverything();
}

TEST_F(HotkeyOnDesktop, AnotherWindowOfTheSameApplicationIsNoSwitch) {
    const Window sibling = desktop_.createWindow("other application, second window", otherApp);
    ASSERT_TRUE(desktop_.activate(other_));
    startMonitor(TriggerKey::rightCommand);
    desktop_.keyDown(XK_Super_R);
    ASSERT_THAT(actionsAfter(1), ElementsAre(startNormal));
    ASSERT_TRUE(desktop_.activate(sibling));
    runFor(executor_, 100ms);
    EXPECT_TRUE(recording());
    desktop_.keyUp(XK_Super_R);
    EXPECT_THAT(actionsAfter(1), ElementsAre(hotkey_action::FinishRecording{DictationMode::normal}));
}

TEST_F(HotkeyOnDesktop, OurOwnWindowInFrontStillWorksThroughTheLocalMonitor) {
    const Window ours = desktop_.createWindow("our window", static_cast<unsigned long>(getpid()));
    ASSERT_TRUE(desktop_.activate(ours));
    startMonitor(TriggerKey::rightCommand);
    desktop_.keyDown(XK_Super_R);
    EXPECT_THAT(actionsAfter(1), ElementsAre(startNormal));
    desktop_.tap(XK_Escape);
    EXPECT_THAT(actionsAfter(1), ElementsAre(cancelled(CancelReason::userCancelled)));
    desktop_.releaseEverything();
}

// ---- The source itself -----------------------------------------------------------------------

// What a monitor received, from the reader's thread.
struct Recorder {
    std::mutex mutex;
    std::vector<DesktopEvent> events;

    DesktopEventSource::EventHandler handler() {
        return [this](const DesktopEvent& event) {
            std::lock_guard lock(mutex);
            events.push_back(event);
        };
    }
    std::vector<DesktopEvent> take(MainLoopExecutor& executor, std::size_t count) {
        runUntil(executor, [&] {
            std::lock_guard lock(mutex);
            return events.size() >= count;
        });
        runFor(executor, 30ms);
        std::lock_guard lock(mutex);
        return std::exchange(events, {});
    }
};

constexpr std::uint64_t allEvents = hotkeyEventMask | eventMaskBit(DesktopEventType::keyUp);

class SourceOnDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(desktop_.activate(desktop_.createWindow("other application", otherApp)));
    }

    MainLoopExecutor executor_;
    TestDesktop desktop_;
    X11DesktopEventSource source_{executor_};
};

TEST_F(SourceOnDesktop, SidesOfTheModifiersAreToldApartByTheirKeys) {
    using namespace modifier_flag;
    Recorder global;
    const Registration token = source_.addGlobalMonitor(allEvents, global.handler());
    desktop_.keyDown(XK_Super_L);
    desktop_.keyDown(XK_Super_R);
    desktop_.keyUp(XK_Super_L);
    desktop_.keyDown(XK_Alt_R);
    desktop_.keyDown(XK_Control_R);
    desktop_.keyDown(XK_Control_L);
    desktop_.tap(XK_c);  // X keycode 54: never right Command
    desktop_.releaseEverything();
    EXPECT_THAT(
        global.take(executor_, 12),
        ElementsAre(
            DesktopEvent{DesktopEventType::flagsChanged, 55, command | leftCommand},
            DesktopEvent{DesktopEventType::flagsChanged, 54, command | leftCommand | rightCommand},
            DesktopEvent{DesktopEventType::flagsChanged, 55, command | rightCommand},
            DesktopEvent{DesktopEventType::flagsChanged, 61, command | rightCommand | option | rightOption},
            DesktopEvent{DesktopEventType::flagsChanged, 63,
                         command | rightCommand | option | rightOption | function},
            DesktopEvent{DesktopEventType::flagsChanged, 59,
                         command | rightCommand | option | rightOption | function | control},
            DesktopEvent{DesktopEventType::keyDown, key_code::unmapped,
                         command | rightCommand | option | rightOption | function | control},
            DesktopEvent{DesktopEventType::keyUp, key_code::unmapped,
                         command | rightCommand | option | rightOption | function | control},
            DesktopEvent{DesktopEventType::flagsChanged, 59,
                         command | rightCommand | option | rightOption | function},
            DesktopEvent{DesktopEventType::flagsChanged, 63, command | rightCommand | option | rightOption},
            DesktopEvent{DesktopEventType::flagsChanged, 61, command | rightCommand},
            DesktopEvent{DesktopEventType::flagsChanged, 54, 0}));
}

TEST_F(SourceOnDesktop, MasksChooseTheEvents) {
    Recorder keys, clicks;
    const Registration a = source_.addGlobalMonitor(eventMaskBit(DesktopEventType::keyDown), keys.handler());
    const Registration b =
        source_.addGlobalMonitor(eventMaskBit(DesktopEventType::rightMouseDown), clicks.handler());
    desktop_.tap(XK_Shift_L);
    desktop_.tap(XK_Escape);
    desktop_.click(1);
    desktop_.click(3);
    EXPECT_THAT(keys.take(executor_, 1),
                ElementsAre(DesktopEvent{DesktopEventType::keyDown, key_code::escape, 0}));
    EXPECT_THAT(clicks.take(executor_, 1), ElementsAre(DesktopEvent{DesktopEventType::rightMouseDown, 0, 0}));
}

TEST_F(SourceOnDesktop, EachEventGoesToTheScopeOfTheActiveWindow) {
    Recorder global, local;
    const Registration g = source_.addGlobalMonitor(allEvents, global.handler());
    const Registration l = source_.addLocalMonitor(allEvents, local.handler());
    const DesktopEvent escape{DesktopEventType::keyDown, key_code::escape, 0};

    desktop_.keyDownAt(desktop_.keycodeOf(XK_Escape));
    EXPECT_THAT(global.take(executor_, 1), ElementsAre(escape));
    EXPECT_THAT(local.take(executor_, 0), IsEmpty());
    desktop_.releaseEverything();
    global.take(executor_, 1);

    const Window ours = desktop_.createWindow("our window", static_cast<unsigned long>(getpid()));
    ASSERT_TRUE(desktop_.activate(ours));
    runFor(executor_, 50ms);  // the reader sees the property change before the key
    desktop_.keyDownAt(desktop_.keycodeOf(XK_Escape));
    EXPECT_THAT(local.take(executor_, 1), ElementsAre(escape));
    EXPECT_THAT(global.take(executor_, 0), IsEmpty());
    desktop_.releaseEverything();
}

TEST_F(SourceOnDesktop, TheReaderRunsOnlyWhileSomeoneListens) {
    EXPECT_FALSE(source_.isReading());
    Recorder recorder;
    Registration token = source_.addGlobalMonitor(allEvents, recorder.handler());
    EXPECT_TRUE(source_.isReading());
    token.reset();
    EXPECT_FALSE(source_.isReading());
    desktop_.tap(XK_Escape);
    EXPECT_THAT(recorder.take(executor_, 0), IsEmpty());

    // An activation observer needs the reader as well; the bus watch is not needed for it.
    Registration observer = source_.observe(SessionNotification::didActivateApplication, [] {});
    EXPECT_TRUE(source_.isReading());
    EXPECT_FALSE(source_.isWatchingBuses());
    observer.reset();
    EXPECT_FALSE(source_.isReading());

    // And starts again for the next one.
    token = source_.addGlobalMonitor(allEvents, recorder.handler());
    desktop_.tap(XK_Escape);
    EXPECT_EQ(recorder.take(executor_, 2).size(), 2U);
}

TEST_F(SourceOnDesktop, AMonitorMayUnregisterFromItsOwnHandler) {
    std::atomic<int> calls{0};
    Registration token;
    Recorder other;
    const Registration keep = source_.addGlobalMonitor(allEvents, other.handler());
    token = source_.addGlobalMonitor(allEvents, [&](const DesktopEvent&) {
        ++calls;
        token.reset();
    });
    desktop_.tap(XK_Escape);
    desktop_.tap(XK_Escape);
    EXPECT_EQ(other.take(executor_, 4).size(), 4U);
    EXPECT_EQ(calls, 1);
}

TEST_F(SourceOnDesktop, TheLastMonitorUnregisteringItselfStopsTheReaderAndANewOneRestartsIt) {
    Registration token;
    std::atomic<int> calls{0};
    token = source_.addGlobalMonitor(allEvents, [&](const DesktopEvent&) {
        ++calls;
        token.reset();
    });
    desktop_.tap(XK_Escape);
    runUntil(executor_, [&] { return calls > 0; });
    runUntil(executor_, [&] { return !source_.isReading(); });
    EXPECT_FALSE(source_.isReading());

    Recorder recorder;
    const Registration again = source_.addGlobalMonitor(allEvents, recorder.handler());
    EXPECT_TRUE(source_.isReading());
    desktop_.tap(XK_Escape);
    EXPECT_EQ(recorder.take(executor_, 2).size(), 2U);
    EXPECT_EQ(calls, 1);
}

TEST_F(SourceOnDesktop, TokensMayOutliveTheSource) {
    Registration token;
    {
        X11DesktopEventSource shortLived(executor_);
        token = shortLived.addGlobalMonitor(allEvents, [](const DesktopEvent&) {});
        EXPECT_TRUE(shortLived.isReading());
    }
    token.reset();
    SUCCEED();
}

TEST(X11DesktopEventSourceWithoutDisplay, RegistrationsSucceedAndNothingComes) {
    MainLoopExecutor executor;
    X11DesktopEventSource source(executor, ":999");
    EXPECT_FALSE(X11DesktopEventSource::hasRawInput(":999"));
    const Registration token = source.addGlobalMonitor(allEvents, [](const DesktopEvent&) {});
    EXPECT_TRUE(token.active());
    EXPECT_FALSE(source.isReading());
}

TEST(X11DesktopEventSourceOnDesktop, TheDesktopHasRawInput) {
    EXPECT_TRUE(X11DesktopEventSource::hasRawInput());
}

// A layout that puts AltGr on the right Super key: that key is then right Option.
class RemappedKey {
public:
    RemappedKey(Display* display, KeyCode keycode, KeySym keysym) : display_(display), keycode_(keycode) {
        int perKeycode = 0;
        KeySym* old = XGetKeyboardMapping(display_, keycode_, 1, &perKeycode);
        saved_.assign(old, old + perKeycode);
        XFree(old);
        std::vector<KeySym> replacement(saved_.size(), NoSymbol);
        replacement[0] = keysym;
        XChangeKeyboardMapping(display_, keycode_, static_cast<int>(replacement.size()), replacement.data(),
                               1);
        XSync(display_, False);
    }
    ~RemappedKey() {
        XChangeKeyboardMapping(display_, keycode_, static_cast<int>(saved_.size()), saved_.data(), 1);
        XSync(display_, False);
    }

private:
    Display* display_;
    KeyCode keycode_;
    std::vector<KeySym> saved_;
};

TEST_F(SourceOnDesktop, AKeyMovedByTheLayoutReadsAsItsNewMeaning) {
    Recorder recorder;
    const Registration token = source_.addGlobalMonitor(allEvents, recorder.handler());
    const KeyCode superR = desktop_.keycodeOf(XK_Super_R);
    ASSERT_NE(superR, 0);
    {
        const RemappedKey altGr(desktop_.display(), superR, XK_ISO_Level3_Shift);
        runFor(executor_, 100ms);  // the reader takes in the new layout
        desktop_.keyDownAt(superR);
        desktop_.keyUpAt(superR);
        using namespace modifier_flag;
        EXPECT_THAT(recorder.take(executor_, 2),
                    ElementsAre(DesktopEvent{DesktopEventType::flagsChanged, 61, option | rightOption},
                                DesktopEvent{DesktopEventType::flagsChanged, 61, 0}));
    }
    runFor(executor_, 100ms);
    desktop_.keyDownAt(superR);
    desktop_.keyUpAt(superR);
    EXPECT_EQ(recorder.take(executor_, 2).front(),
              (DesktopEvent{DesktopEventType::flagsChanged, 54,
                            modifier_flag::command | modifier_flag::rightCommand}));
}

}  // namespace
}  // namespace nupo::testing_support
