#include "core/hotkey/hotkey_state_machine.h"
#include "core/hotkey/trigger_command.h"

#include <ostream>
#include <string>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

namespace nupo {

// Readable failure messages.
namespace hotkey_action {
const char* name(DictationMode mode) { return mode == DictationMode::normal ? "normal" : "english"; }
void PrintTo(const None&, std::ostream* os) { *os << "none"; }
void PrintTo(const StartRecording& a, std::ostream* os) { *os << "startRecording(" << name(a.mode) << ")"; }
void PrintTo(const SwitchMode& a, std::ostream* os) { *os << "switchMode(" << name(a.mode) << ")"; }
void PrintTo(const FinishRecording& a, std::ostream* os) { *os << "finishRecording(" << name(a.mode) << ")"; }
void PrintTo(const CancelRecording& a, std::ostream* os) {
    *os << "cancelRecording(" << static_cast<int>(a.reason) << ")";
}
}  // namespace hotkey_action

namespace {

using namespace hotkey_event;
using namespace hotkey_action;

const Instant t0 = Instant{} + seconds(1000.0);

Instant at(double offsetSeconds) { return t0 + seconds(offsetSeconds); }

struct Step {
    HotkeyEvent event;
    HotkeyAction action;
};

struct Script {
    std::string name;
    double minimum;
    std::vector<Step> steps;
};

void PrintTo(const Script& script, std::ostream* os) { *os << script.name; }

constexpr auto normal = DictationMode::normal;
constexpr auto english = DictationMode::english;

std::vector<Script> scripts() {
    return {
        {"PressReleaseLongEnough",
         0.35,
         {{TriggerPressed{at(0), normal}, StartRecording{normal}},
          {TriggerReleased{at(0.5)}, FinishRecording{normal}}}},
        {"ReleaseTooEarly",
         0.35,
         {{TriggerPressed{at(0), normal}, StartRecording{normal}},
          {TriggerReleased{at(0.2)}, CancelRecording{CancelReason::tooShort}}}},
        {"ReleaseExactlyAtTheMinimum",
         0.5,
         {{TriggerPressed{at(0), normal}, StartRecording{normal}},
          {TriggerReleased{at(0.5)}, FinishRecording{normal}}}},
        {"ReleaseJustBeforeTheMinimum",
         0.5,
         {{TriggerPressed{at(0), normal}, StartRecording{normal}},
          {TriggerReleased{at(0.5) - Duration(1)}, CancelRecording{CancelReason::tooShort}}}},
        // The default minimum is not exact in binary; the boundary must still hold.
        {"ReleaseExactlyAtTheDefaultMinimum",
         0.35,
         {{TriggerPressed{at(0), normal}, StartRecording{normal}},
          {TriggerReleased{at(0.35)}, FinishRecording{normal}}}},
        {"ReleaseJustBeforeTheDefaultMinimum",
         0.35,
         {{TriggerPressed{at(0), normal}, StartRecording{normal}},
          {TriggerReleased{at(0.35) - Duration(1)}, CancelRecording{CancelReason::tooShort}}}},
        {"ShiftHeldAtPress",
         0.35,
         {{TriggerPressed{at(0), english}, StartRecording{english}},
          {ShiftPressedWhileRecording{}, None{}},
          {TriggerReleased{at(1)}, FinishRecording{english}}}},
        {"ShiftDuringRecording",
         0.35,
         {{TriggerPressed{at(0), normal}, StartRecording{normal}},
          {ShiftPressedWhileRecording{}, SwitchMode{english}},
          {ShiftPressedWhileRecording{}, None{}},
          {TriggerReleased{at(1)}, FinishRecording{english}}}},
        {"ShiftThenTooShort",
         0.35,
         {{TriggerPressed{at(0), normal}, StartRecording{normal}},
          {ShiftPressedWhileRecording{}, SwitchMode{english}},
          {TriggerReleased{at(0.1)}, CancelRecording{CancelReason::tooShort}}}},
        {"ReleaseBeforeThePress",
         0.35,
         {{TriggerPressed{at(0), normal}, StartRecording{normal}},
          {TriggerReleased{at(-3)}, CancelRecording{CancelReason::tooShort}}}},
        {"SecondPressKeepsTheFirstStart",
         0.35,
         {{TriggerPressed{at(0), normal}, StartRecording{normal}},
          {TriggerPressed{at(0.3), english}, None{}},
          {TriggerReleased{at(0.4)}, FinishRecording{normal}}}},
        {"SecondPressDoesNotRestartTheClock",
         0.35,
         {{TriggerPressed{at(0), normal}, StartRecording{normal}},
          {TriggerPressed{at(-5), normal}, None{}},
          {TriggerReleased{at(0.2)}, CancelRecording{CancelReason::tooShort}}}},
        {"OtherKeyCancelsAsChord",
         0.35,
         {{TriggerPressed{at(0), normal}, StartRecording{normal}},
          {OtherKeyPressed{}, CancelRecording{CancelReason::chordedShortcut}},
          {TriggerReleased{at(1)}, None{}}}},
        {"FocusLostCancels",
         0.35,
         {{TriggerPressed{at(0), english}, StartRecording{english}},
          {FocusLost{}, CancelRecording{CancelReason::focusLost}},
          {TriggerReleased{at(1)}, None{}}}},
        {"EscapeCancels",
         0.35,
         {{TriggerPressed{at(0), normal}, StartRecording{normal}},
          {EscapePressed{}, CancelRecording{CancelReason::userCancelled}},
          {TriggerReleased{at(1)}, None{}}}},
        {"IdleIgnoresEverythingButAPress",
         0.35,
         {{TriggerReleased{at(0)}, None{}},
          {ShiftPressedWhileRecording{}, None{}},
          {OtherKeyPressed{}, None{}},
          {FocusLost{}, None{}},
          {EscapePressed{}, None{}},
          {TriggerPressed{at(1), normal}, StartRecording{normal}},
          {TriggerReleased{at(2)}, FinishRecording{normal}}}},
        {"ZeroMinimumFinishesAnInstantRelease",
         0.0,
         {{TriggerPressed{at(0), normal}, StartRecording{normal}},
          {TriggerReleased{at(0)}, FinishRecording{normal}}}},
        {"ZeroMinimumStillRefusesABackwardsRelease",
         0.0,
         {{TriggerPressed{at(0), normal}, StartRecording{normal}},
          {TriggerReleased{at(0) - Duration(1)}, CancelRecording{CancelReason::tooShort}}}},
        {"NextRecordingStartsFresh",
         0.35,
         {{TriggerPressed{at(0), normal}, StartRecording{normal}},
          {ShiftPressedWhileRecording{}, SwitchMode{english}},
          {TriggerReleased{at(1)}, FinishRecording{english}},
          {TriggerPressed{at(2), normal}, StartRecording{normal}},
          {TriggerReleased{at(2.1)}, CancelRecording{CancelReason::tooShort}},
          {TriggerPressed{at(3), normal}, StartRecording{normal}},
          {TriggerReleased{at(4)}, FinishRecording{normal}}}},
    };
}

class HotkeyScripts : public ::testing::TestWithParam<Script> {};

TEST_P(HotkeyScripts, ProduceTheActions) {
    const Script& script = GetParam();
    HotkeyStateMachine machine(script.minimum);
    for (std::size_t i = 0; i < script.steps.size(); ++i) {
        EXPECT_EQ(machine.handle(script.steps[i].event), script.steps[i].action) << "step " << i;
        // Idle always means normal mode.
        if (!machine.isRecording()) {
            EXPECT_EQ(machine.currentMode(), normal) << "step " << i;
            EXPECT_EQ(machine.currentRecordingDuration(at(100)), std::nullopt) << "step " << i;
        }
    }
    EXPECT_FALSE(machine.isRecording());
}

INSTANTIATE_TEST_SUITE_P(Transitions, HotkeyScripts, ::testing::ValuesIn(scripts()),
                         [](const ::testing::TestParamInfo<Script>& info) { return info.param.name; });

TEST(HotkeyStateMachine, StartsIdleWithTheGivenMinimum) {
    const HotkeyStateMachine machine(0.35);
    EXPECT_FALSE(machine.isRecording());
    EXPECT_EQ(machine.currentMode(), normal);
    EXPECT_EQ(machine.minRecordingSeconds(), 0.35);
    EXPECT_EQ(machine.currentRecordingDuration(t0), std::nullopt);
}

TEST(HotkeyStateMachine, TracksModeWhileRecording) {
    HotkeyStateMachine machine(0.35);
    machine.handle(TriggerPressed{at(0), normal});
    EXPECT_TRUE(machine.isRecording());
    EXPECT_EQ(machine.currentMode(), normal);
    machine.handle(ShiftPressedWhileRecording{});
    EXPECT_TRUE(machine.isRecording());
    EXPECT_EQ(machine.currentMode(), english);
}

TEST(HotkeyStateMachine, DurationIsMeasuredFromTheFirstPressAndNeverNegative) {
    HotkeyStateMachine machine(0.35);
    machine.handle(TriggerPressed{at(0), normal});
    machine.handle(TriggerPressed{at(1), normal});
    EXPECT_EQ(machine.currentRecordingDuration(at(1.5)), 1.5);
    EXPECT_EQ(machine.currentRecordingDuration(at(0)), 0.0);
    EXPECT_EQ(machine.currentRecordingDuration(at(-2)), 0.0);
}

TEST(HotkeyStateMachine, ResetForgetsTheRecordingSilently) {
    HotkeyStateMachine machine(0.35);
    machine.handle(TriggerPressed{at(0), english});
    machine.reset();
    EXPECT_FALSE(machine.isRecording());
    EXPECT_EQ(machine.currentMode(), normal);
    EXPECT_EQ(machine.currentRecordingDuration(at(1)), std::nullopt);
    EXPECT_EQ(machine.handle(TriggerReleased{at(1)}), HotkeyAction(None{}));
    EXPECT_EQ(machine.handle(TriggerPressed{at(2), normal}), HotkeyAction(StartRecording{normal}));
}

TEST(HotkeyStateMachine, IsAPlainValue) {
    HotkeyStateMachine machine(0.35);
    machine.handle(TriggerPressed{at(0), normal});
    HotkeyStateMachine copy = machine;
    EXPECT_EQ(copy.handle(EscapePressed{}), HotkeyAction(CancelRecording{CancelReason::userCancelled}));
    EXPECT_TRUE(machine.isRecording());
    EXPECT_EQ(machine.handle(TriggerReleased{at(1)}), HotkeyAction(FinishRecording{normal}));

    // The owner replaces the machine when the minimum changes; nothing of the old one remains.
    machine.handle(TriggerPressed{at(2), normal});
    machine = HotkeyStateMachine(1.0);
    EXPECT_FALSE(machine.isRecording());
    EXPECT_EQ(machine.minRecordingSeconds(), 1.0);
}

TEST(HotkeyEvents, CompareCaseAndPayload) {
    EXPECT_EQ(HotkeyEvent(TriggerPressed{at(0), normal}), HotkeyEvent(TriggerPressed{at(0), normal}));
    EXPECT_NE(HotkeyEvent(TriggerPressed{at(0), normal}), HotkeyEvent(TriggerPressed{at(0), english}));
    EXPECT_NE(HotkeyEvent(TriggerPressed{at(0), normal}), HotkeyEvent(TriggerPressed{at(1), normal}));
    EXPECT_NE(HotkeyEvent(FocusLost{}), HotkeyEvent(EscapePressed{}));
    EXPECT_NE(HotkeyAction(CancelRecording{CancelReason::tooShort}),
              HotkeyAction(CancelRecording{CancelReason::focusLost}));
    EXPECT_EQ(HotkeyAction{}, HotkeyAction(None{}));
    const std::unordered_set<CancelReason> reasons = {CancelReason::chordedShortcut, CancelReason::focusLost,
                                                      CancelReason::userCancelled, CancelReason::tooShort,
                                                      CancelReason::tooShort};
    EXPECT_EQ(reasons.size(), 4u);
}

}  // namespace
}  // namespace nupo

namespace nupo {
namespace {

TEST(TriggerCommandNames, RoundTripAndRefuseTheRest) {
    for (TriggerCommand command : {TriggerCommand::press, TriggerCommand::release, TriggerCommand::toggle}) {
        EXPECT_EQ(triggerCommandNamed(nameOf(command)), command);
    }
    for (const char* other : {"", "Press", "down", "press ", "toggle\n"}) {
        EXPECT_EQ(triggerCommandNamed(other), std::nullopt) << other;
    }
}

}  // namespace
}  // namespace nupo
