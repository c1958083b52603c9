// What the monitor makes of key, mouse and session events, for each trigger key.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/hotkey_monitor/monitor_harness.h"
#include "support/key_events.h"

namespace nupo::testing_support {
namespace {

using fake::ModifierKey;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr auto rightCommand = TriggerKey::rightCommand;
constexpr auto rightOption = TriggerKey::rightOption;
constexpr auto functionKey = TriggerKey::functionKey;
constexpr auto normal = DictationMode::normal;
constexpr auto english = DictationMode::english;

using namespace key_events;

// ---- Which flags-changed events count as the trigger going down ------------------------------

struct PressCase {
    std::string name;
    TriggerKey trigger;
    std::uint16_t keyCode;
    std::uint64_t flags;
    std::optional<DictationMode> starts;  // nullopt: ignored
};

void PrintTo(const PressCase& c, std::ostream* os) { *os << c.name; }

class TriggerPress : public ::testing::TestWithParam<PressCase> {};

TEST_P(TriggerPress, StartsOnlyForTheTriggerBitsAndItsReleaseMatches) {
    const PressCase& c = GetParam();
    MonitorHarness h(c.trigger);
    h.desktop.post(flagsChanged(c.keyCode, c.flags));
    h.executor.advance(seconds(0.5));
    // The matching release: the same key, every bit gone.
    h.desktop.post(flagsChanged(c.keyCode, 0));

    if (c.starts) {
        EXPECT_THAT(h.take(), ElementsAre(hotkey_action::StartRecording{*c.starts},
                                          hotkey_action::FinishRecording{*c.starts}));
    } else {
        EXPECT_THAT(h.take(), IsEmpty());
    }
    EXPECT_FALSE(h.monitor->isTriggerDown());
    EXPECT_FALSE(h.monitor->stateMachine().isRecording());
}

INSTANTIATE_TEST_SUITE_P(
    EventTable, TriggerPress,
    ::testing::Values(
        PressCase{"RightCommandWithItsSideBit", rightCommand, 54, C | RC, normal},
        PressCase{"RightCommandWithShiftIsEnglish", rightCommand, 54, C | RC | S, english},
        PressCase{"RightCommandWithoutSideBitsFallsBackToTheFlag", rightCommand, 54, C, normal},
        PressCase{"RightCommandSideBitDecidesOverAMissingFlag", rightCommand, 54, RC, normal},
        PressCase{"RightCommandKeyWithOnlyTheLeftBit", rightCommand, 54, C | LC, std::nullopt},
        PressCase{"RightCommandKeyWithNoBits", rightCommand, 54, 0, std::nullopt},
        PressCase{"LeftCommandNeverTriggers", rightCommand, 55, C | LC, std::nullopt},
        PressCase{"LeftCommandKeyCodeEvenWithTheRightBit", rightCommand, 55, C | RC, std::nullopt},
        PressCase{"RightCommandWithControl", rightCommand, 54, C | RC | Ct, std::nullopt},
        PressCase{"RightCommandWithOption", rightCommand, 54, C | RC | O | LO, std::nullopt},
        PressCase{"RightCommandWithLeftCommandHeld", rightCommand, 54, C | LC | RC, std::nullopt},
        PressCase{"RightCommandWithFunctionHeld", rightCommand, 54, C | RC | F, normal},
        PressCase{"RightCommandTriggerIgnoresRightOption", rightCommand, 61, O | RO, std::nullopt},

        PressCase{"RightOptionWithItsSideBit", rightOption, 61, O | RO, normal},
        PressCase{"RightOptionWithShiftIsEnglish", rightOption, 61, O | RO | S, english},
        PressCase{"RightOptionWithoutSideBitsFallsBackToTheFlag", rightOption, 61, O, normal},
        PressCase{"RightOptionSideBitDecidesOverAMissingFlag", rightOption, 61, RO, normal},
        PressCase{"RightOptionKeyWithOnlyTheLeftBit", rightOption, 61, O | LO, std::nullopt},
        PressCase{"LeftOptionNeverTriggers", rightOption, key_code::option, O | LO, std::nullopt},
        PressCase{"RightOptionWithControl", rightOption, 61, O | RO | Ct, std::nullopt},
        PressCase{"RightOptionWithCommand", rightOption, 61, O | RO | C | RC, std::nullopt},
        PressCase{"RightOptionWithLeftOptionHeld", rightOption, 61, O | LO | RO, std::nullopt},
        PressCase{"RightOptionWithFunctionHeld", rightOption, 61, O | RO | F, normal},
        PressCase{"RightOptionTriggerIgnoresRightCommand", rightOption, 54, C | RC, std::nullopt},

        PressCase{"FunctionFlag", functionKey, 63, F, normal},
        PressCase{"FunctionWithShiftIsEnglish", functionKey, 63, F | S, english},
        PressCase{"FunctionKeyWithoutTheFlag", functionKey, 63, 0, std::nullopt},
        PressCase{"FunctionKeyWithOnlyDeviceBits", functionKey, 63, RC | RO, std::nullopt},
        PressCase{"FunctionWithControl", functionKey, 63, F | Ct, std::nullopt},
        PressCase{"FunctionWithCommand", functionKey, 63, F | C | RC, std::nullopt},
        PressCase{"FunctionWithOption", functionKey, 63, F | O | RO, std::nullopt},
        PressCase{"FunctionFlagOnTheLeftControlKey", functionKey, key_code::control, F, std::nullopt}),
    [](const auto& info) { return info.param.name; });

// ---- The same gestures for every trigger key -------------------------------------------------

class EachTrigger : public ::testing::TestWithParam<TriggerKey> {};

INSTANTIATE_TEST_SUITE_P(AllTriggers, EachTrigger, ::testing::Values(rightCommand, rightOption, functionKey),
                         [](const auto& info) { return std::string(rawValue(info.param)); });

TEST_P(EachTrigger, HoldingLongEnoughFinishesAndAnEarlyReleaseIsTooShort) {
    struct Case {
        Duration held;
        HotkeyAction ends;
    };
    const Case cases[] = {
        {seconds(0.5), finishNormal},
        {seconds(0.2), cancelled(CancelReason::tooShort)},
        {seconds(0.35), finishNormal},
        {seconds(0.35) - Duration(1), cancelled(CancelReason::tooShort)},
        {Duration::zero(), cancelled(CancelReason::tooShort)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::chrono::duration<double>(c.held).count());
        MonitorHarness h(GetParam(), 0.35);
        h.desktop.pressTrigger(GetParam());
        EXPECT_TRUE(h.monitor->isTriggerDown());
        h.executor.advance(c.held);
        h.desktop.releaseTrigger(GetParam());
        EXPECT_THAT(h.take(), ElementsAre(startNormal, c.ends));
        EXPECT_FALSE(h.monitor->isTriggerDown());
    }
}

TEST_P(EachTrigger, ShiftHeldAtThePressRecordsInEnglish) {
    MonitorHarness h(GetParam());
    h.desktop.pressShift();
    h.desktop.pressTrigger(GetParam());
    h.executor.advance(seconds(1));
    h.desktop.releaseTrigger(GetParam());
    h.desktop.releaseShift();
    EXPECT_THAT(h.take(), ElementsAre(startEnglish, finishEnglish));
}

TEST_P(EachTrigger, ShiftDuringANormalRecordingSwitchesToEnglishOnce) {
    MonitorHarness h(GetParam());
    h.desktop.pressTrigger(GetParam());
    h.desktop.pressShift();
    h.desktop.releaseShift();
    h.desktop.press(ModifierKey::rightShift);
    h.desktop.release(ModifierKey::rightShift);
    h.executor.advance(seconds(1));
    h.desktop.releaseTrigger(GetParam());
    EXPECT_THAT(h.take(), ElementsAre(startNormal, switchToEnglish, finishEnglish));
}

TEST_P(EachTrigger, ARepeatedPressWhileHeldIsIgnored) {
    MonitorHarness h(GetParam());
    h.desktop.pressTrigger(GetParam());
    h.executor.advance(seconds(0.2));
    h.desktop.pressTrigger(GetParam());
    h.executor.advance(seconds(0.2));
    h.desktop.releaseTrigger(GetParam());
    // Measured from the first press.
    EXPECT_THAT(h.take(), ElementsAre(startNormal, finishNormal));
}

TEST_P(EachTrigger, AReleaseSeenThroughAnotherModifiersChangeEndsTheRecording) {
    MonitorHarness h(GetParam());
    h.desktop.pressTrigger(GetParam());
    h.executor.advance(seconds(1));
    // The trigger's own release is lost; Shift then goes down with the trigger bit clear.
    h.desktop.forgetHeldKeys();
    h.desktop.pressShift();
    EXPECT_THAT(h.take(), ElementsAre(startNormal, finishNormal));
    EXPECT_FALSE(h.monitor->isTriggerDown());
    // The trigger's late release changes nothing.
    h.desktop.releaseTrigger(GetParam());
    EXPECT_THAT(h.take(), IsEmpty());
}

TEST_P(EachTrigger, AnotherModifiersChangeWithTheTriggerBitStillSetIsNoRelease) {
    MonitorHarness h(GetParam());
    h.desktop.pressTrigger(GetParam());
    h.desktop.press(ModifierKey::leftShift);
    h.desktop.release(ModifierKey::leftShift);
    EXPECT_TRUE(h.monitor->isTriggerDown());
    EXPECT_THAT(h.take(), ElementsAre(startNormal, switchToEnglish));
}

// Modifiers that make the trigger part of a chord, and harmless ones, per trigger key.
std::vector<ModifierKey> unexpectedModifiers(TriggerKey trigger) {
    switch (trigger) {
        case TriggerKey::rightCommand:
            return {ModifierKey::leftCtrl, ModifierKey::leftAlt, ModifierKey::rightAlt,
                    ModifierKey::leftSuper};
        case TriggerKey::rightOption:
            return {ModifierKey::leftCtrl, ModifierKey::leftSuper, ModifierKey::rightSuper,
                    ModifierKey::leftAlt};
        case TriggerKey::functionKey:
            return {ModifierKey::leftCtrl, ModifierKey::leftSuper, ModifierKey::rightSuper,
                    ModifierKey::leftAlt, ModifierKey::rightAlt};
    }
    return {};
}

std::vector<ModifierKey> harmlessModifiers(TriggerKey trigger) {
    if (trigger == TriggerKey::functionKey) return {};
    return {ModifierKey::rightCtrl};
}

const char* nameOf(ModifierKey key) {
    switch (key) {
        case ModifierKey::leftSuper: return "left Super";
        case ModifierKey::rightSuper: return "right Super";
        case ModifierKey::leftAlt: return "left Alt";
        case ModifierKey::rightAlt: return "right Alt";
        case ModifierKey::leftCtrl: return "left Ctrl";
        case ModifierKey::rightCtrl: return "right Ctrl";
        case ModifierKey::leftShift: return "left Shift";
        case ModifierKey::rightShift: return "right Shift";
    }
    return "?";
}

TEST_P(EachTrigger, APressWithAnUnexpectedModifierHeldIsIgnoredAndSoIsItsRelease) {
    for (ModifierKey modifier : unexpectedModifiers(GetParam())) {
        SCOPED_TRACE(nameOf(modifier));
        MonitorHarness h(GetParam());
        h.desktop.press(modifier);
        h.desktop.pressTrigger(GetParam());
        EXPECT_FALSE(h.monitor->isTriggerDown());
        h.executor.advance(seconds(1));
        h.desktop.releaseTrigger(GetParam());
        h.desktop.release(modifier);
        EXPECT_THAT(h.take(), IsEmpty());

        // Nothing is left behind: a clean press works.
        h.desktop.pressTrigger(GetParam());
        EXPECT_THAT(h.take(), ElementsAre(startNormal));
    }
}

TEST_P(EachTrigger, AnUnexpectedModifierPressedWhileRecordingIsAChord) {
    for (ModifierKey modifier : unexpectedModifiers(GetParam())) {
        SCOPED_TRACE(nameOf(modifier));
        MonitorHarness h(GetParam());
        h.desktop.pressTrigger(GetParam());
        h.desktop.press(modifier);
        EXPECT_FALSE(h.monitor->isTriggerDown());
        h.desktop.release(modifier);
        h.executor.advance(seconds(1));
        h.desktop.releaseTrigger(GetParam());
        EXPECT_THAT(h.take(), ElementsAre(startNormal, cancelled(CancelReason::chordedShortcut)));
    }
}

TEST_P(EachTrigger, OtherModifiersDoNotDisturbTheRecording) {
    for (ModifierKey modifier : harmlessModifiers(GetParam())) {
        SCOPED_TRACE(nameOf(modifier));
        MonitorHarness h(GetParam());
        h.desktop.pressTrigger(GetParam());
        h.desktop.press(modifier);
        h.desktop.release(modifier);
        h.executor.advance(seconds(1));
        h.desktop.releaseTrigger(GetParam());
        EXPECT_THAT(h.take(), ElementsAre(startNormal, finishNormal));
    }
}

// ---- Keys and clicks ------------------------------------------------------------------------

enum class Gesture { typeLetter, typeUnmappedKey, typeSpecialCode, leftClick, rightClick, otherClick };

void perform(fake::FakeDesktopEventSource& desktop, Gesture gesture) {
    switch (gesture) {
        case Gesture::typeLetter: desktop.typeKey(key_code::v); break;
        case Gesture::typeUnmappedKey: desktop.typeKey(key_code::unmapped); break;
        // A key down that carries a modifier's code is still a key down.
        case Gesture::typeSpecialCode: desktop.typeKey(key_code::rightCommand); break;
        case Gesture::leftClick: desktop.click(DesktopEventType::leftMouseDown); break;
        case Gesture::rightClick: desktop.click(DesktopEventType::rightMouseDown); break;
        case Gesture::otherClick: desktop.click(DesktopEventType::otherMouseDown); break;
    }
}

constexpr Gesture allGestures[] = {Gesture::typeLetter, Gesture::typeUnmappedKey, Gesture::typeSpecialCode,
                                   Gesture::leftClick,  Gesture::rightClick,      Gesture::otherClick};

TEST_P(EachTrigger, TypingOrClickingWhileRecordingIsAChord) {
    for (Gesture gesture : allGestures) {
        SCOPED_TRACE(static_cast<int>(gesture));
        MonitorHarness h(GetParam());
        h.desktop.pressTrigger(GetParam());
        perform(h.desktop, gesture);
        EXPECT_FALSE(h.monitor->isTriggerDown());
        h.executor.advance(seconds(1));
        h.desktop.releaseTrigger(GetParam());
        EXPECT_THAT(h.take(), ElementsAre(startNormal, cancelled(CancelReason::chordedShortcut)));
        EXPECT_EQ(h.escapesWhileIdle, 0);
    }
}

TEST_P(EachTrigger, EscapeWhileRecordingCancelsAndIsNotReportedAsIdleEscape) {
    MonitorHarness h(GetParam());
    h.desktop.pressTrigger(GetParam());
    h.desktop.pressEscape();
    EXPECT_FALSE(h.monitor->isTriggerDown());
    h.desktop.releaseTrigger(GetParam());
    EXPECT_THAT(h.take(), ElementsAre(startNormal, cancelled(CancelReason::userCancelled)));
    EXPECT_EQ(h.escapesWhileIdle, 0);

    // Idle again: the next Escape is the idle one.
    h.desktop.pressEscape();
    EXPECT_EQ(h.escapesWhileIdle, 1);
}

TEST(IdleKeys, EscapeIsReportedAndOtherKeysAndClicksDoNothing) {
    MonitorHarness h;
    for (Gesture gesture : allGestures) perform(h.desktop, gesture);
    EXPECT_EQ(h.escapesWhileIdle, 0);
    h.desktop.pressEscape();
    EXPECT_EQ(h.escapesWhileIdle, 1);
    h.desktop.pressEscape();
    EXPECT_EQ(h.escapesWhileIdle, 2);
    EXPECT_THAT(h.take(), IsEmpty());
    EXPECT_FALSE(h.monitor->stateMachine().isRecording());
}

TEST(IdleKeys, WithoutCallbacksEventsStillMoveTheState) {
    MonitorHarness h;
    h.monitor->onAction = nullptr;
    h.monitor->onEscapeWhileIdle = nullptr;
    h.desktop.pressEscape();
    h.desktop.pressTrigger(TriggerKey::rightCommand);
    EXPECT_TRUE(h.monitor->stateMachine().isRecording());
    h.desktop.typeKey();
    EXPECT_FALSE(h.monitor->stateMachine().isRecording());
    EXPECT_THAT(h.take(), IsEmpty());
}

// ---- Session notifications ------------------------------------------------------------------

constexpr SessionNotification allNotifications[] = {
    SessionNotification::willSleep, SessionNotification::screensDidSleep,
    SessionNotification::sessionDidResignActive, SessionNotification::didActivateApplication};

TEST_P(EachTrigger, EachSessionNotificationCancelsARecordingAsFocusLost) {
    for (SessionNotification notification : allNotifications) {
        SCOPED_TRACE(static_cast<int>(notification));
        MonitorHarness h(GetParam());
        h.desktop.pressTrigger(GetParam());
        EXPECT_EQ(h.desktop.post(notification), 1u);
        EXPECT_FALSE(h.monitor->isTriggerDown());
        EXPECT_FALSE(h.monitor->stateMachine().isRecording());
        h.executor.advance(seconds(1));
        h.desktop.releaseTrigger(GetParam());
        EXPECT_THAT(h.take(), ElementsAre(startNormal, cancelled(CancelReason::focusLost)));
    }
}

TEST(SessionNotifications, WhileIdleTheyReportNothingAndClearTheTrigger) {
    for (SessionNotification notification : allNotifications) {
        SCOPED_TRACE(static_cast<int>(notification));
        MonitorHarness h;
        // The owner left the trigger marked down without a recording.
        h.monitor->setTriggerDown(true);
        h.desktop.post(notification);
        EXPECT_FALSE(h.monitor->isTriggerDown());
        EXPECT_FALSE(h.monitor->stateMachine().isRecording());
        EXPECT_THAT(h.take(), IsEmpty());
    }
}

// ---- The trigger as a command (nupo2 --trigger from a compositor's key binding) ----------------

struct CommandCase {
    std::string name;
    std::vector<std::pair<TriggerCommand, DictationMode>> commands;
    Actions expected;
};

class TriggerCommands : public ::testing::TestWithParam<CommandCase> {};

TEST_P(TriggerCommands, ActAsTheKeyWouldWithoutListening) {
    MonitorHarness h;
    // A desktop where no key can be watched: the commands still drive the recording.
    h.monitor->stop();
    for (const auto& [command, mode] : GetParam().commands) {
        h.monitor->handleTriggerCommand(command, mode);
        h.executor.advance(seconds(0.5));
    }
    EXPECT_EQ(h.take(), GetParam().expected);
}

constexpr auto normalMode = DictationMode::normal;
constexpr auto englishMode = DictationMode::english;
constexpr auto pressCmd = TriggerCommand::press;
constexpr auto releaseCmd = TriggerCommand::release;
constexpr auto toggleCmd = TriggerCommand::toggle;

INSTANTIATE_TEST_SUITE_P(
    Table, TriggerCommands,
    ::testing::Values(CommandCase{"PressThenRelease",
                                  {{pressCmd, normalMode}, {releaseCmd, normalMode}},
                                  {startNormal, finishNormal}},
                      CommandCase{"EnglishPress",
                                  {{pressCmd, englishMode}, {releaseCmd, normalMode}},
                                  {startEnglish, finishEnglish}},
                      CommandCase{"ToggleTwiceIsPressAndRelease",
                                  {{toggleCmd, normalMode}, {toggleCmd, normalMode}},
                                  {startNormal, finishNormal}},
                      CommandCase{"ToggleFourTimesIsTwoDictations",
                                  {{toggleCmd, normalMode},
                                   {toggleCmd, normalMode},
                                   {toggleCmd, englishMode},
                                   {toggleCmd, normalMode}},
                                  {startNormal, finishNormal, startEnglish, finishEnglish}},
                      // A repeated binding (a key's auto-repeat) does not start a second recording.
                      CommandCase{"APressWhileDownChangesNothing",
                                  {{pressCmd, normalMode}, {pressCmd, englishMode}, {releaseCmd, normalMode}},
                                  {startNormal, finishNormal}},
                      CommandCase{"AReleaseWhileUpChangesNothing", {{releaseCmd, normalMode}}, {}}),
    [](const auto& info) { return info.param.name; });

TEST(TriggerCommands, AndTheKeyEndEachOther) {
    MonitorHarness h;
    h.monitor->handleTriggerCommand(TriggerCommand::press, DictationMode::normal);
    h.executor.advance(seconds(0.5));
    // The physical key's release ends what the command started...
    h.desktop.releaseTrigger(TriggerKey::rightCommand);
    EXPECT_THAT(h.take(), ElementsAre(startNormal, finishNormal));
    // ...and a release command ends what the key started.
    h.desktop.pressTrigger(TriggerKey::rightCommand);
    h.executor.advance(seconds(0.5));
    h.monitor->handleTriggerCommand(TriggerCommand::release, DictationMode::normal);
    EXPECT_THAT(h.take(), ElementsAre(startNormal, finishNormal));
}

}  // namespace
}  // namespace nupo::testing_support
