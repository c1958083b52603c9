// XTest keystrokes in the key vocabulary: Ctrl+V and Shift+Insert paste into a Qt line edit of
// another program, the keys go down and up in the order a person would press them, and the held
// modifiers are read from the keyboard.

#include <X11/keysym.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "core/async/main_loop_executor.h"
#include "platform/linux/x11_input/support/printers.h"
#include "platform/linux/x11_input/support/x11_test_desktop.h"
#include "platform/linux/x11_input/x11_desktop_event_source.h"
#include "platform/linux/x11_input/x11_key_synthesizer.h"
#include "support/key_chords.h"

namespace nupo::testing_support {
namespace {

using namespace std::chrono_literals;
using namespace modifier_flag;
using ::testing::ElementsAre;

// The Qt program with `text` on the clipboard and its field focused.
class PasteTarget {
public:
    explicit PasteTarget(const std::string& clipboardText)
        : process_({NUPO_PASTE_TARGET, "--clipboard", clipboardText}) {}

    bool ready() { return process_.started() && process_.waitForLine("ready", 10s); }
    // The field's text once it has been changed to `expected`, or the last text seen.
    std::string textOnceItIs(const std::string& expected) {
        std::string line;
        while (process_.readLine(line, 3s)) {
            last_ = line.substr(std::string("text: ").size());
            if (last_ == expected) break;
        }
        return last_;
    }

private:
    ChildProcess process_;
    std::string last_;
};

TEST(X11KeySynthesizer, CtrlVPastesIntoAQtLineEdit) {
    const std::string text = "日本語のテキスト and English";
    PasteTarget target(text);
    ASSERT_TRUE(target.ready());
    X11KeySynthesizer keys;
    ASSERT_TRUE(postChord(keys, key_code::v, control));
    EXPECT_EQ(target.textOnceItIs(text), text);
    EXPECT_EQ(keys.heldModifierFlags(), 0U);
}

TEST(X11KeySynthesizer, ShiftInsertPastesIntoAQtLineEditToo) {
    const std::string text = "挿入キーで貼り付け";
    PasteTarget target(text);
    ASSERT_TRUE(target.ready());
    X11KeySynthesizer keys;
    ASSERT_TRUE(postChord(keys, key_code::insert, shift));
    EXPECT_EQ(target.textOnceItIs(text), text);
    EXPECT_EQ(keys.heldModifierFlags(), 0U);
}

// What the desktop saw, in the event source's vocabulary.
struct Seen {
    std::mutex mutex;
    std::vector<DesktopEvent> events;
    std::vector<DesktopEvent> take(MainLoopExecutor& executor, std::size_t count) {
        runUntil(executor, [&] {
            std::lock_guard lock(mutex);
            return events.size() >= count;
        });
        runFor(executor, 50ms);
        std::lock_guard lock(mutex);
        return std::exchange(events, {});
    }
};

class KeyOrder : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(desktop_.activate(desktop_.createWindow("another application", 1)));
        token_ = source_.addGlobalMonitor(hotkeyEventMask | eventMaskBit(DesktopEventType::keyUp),
                                          [this](const DesktopEvent& event) {
                                              std::lock_guard lock(seen_.mutex);
                                              seen_.events.push_back(event);
                                          });
    }

    MainLoopExecutor executor_;
    TestDesktop desktop_;
    X11DesktopEventSource source_{executor_};
    Registration token_;
    Seen seen_;
    X11KeySynthesizer keys_;
};

constexpr std::uint16_t other = key_code::unmapped;

TEST_F(KeyOrder, ModifiersGoDownFirstAndComeUpLast) {
    ASSERT_TRUE(postChord(keys_, key_code::v, control));
    EXPECT_THAT(seen_.take(executor_, 4),
                ElementsAre(DesktopEvent{DesktopEventType::flagsChanged, 59, control},
                            DesktopEvent{DesktopEventType::keyDown, other, control},
                            DesktopEvent{DesktopEventType::keyUp, other, control},
                            DesktopEvent{DesktopEventType::flagsChanged, 59, 0}));
}

TEST_F(KeyOrder, CtrlShiftVReleasesInReverse) {
    ASSERT_TRUE(postChord(keys_, key_code::v, control | shift));
    EXPECT_THAT(seen_.take(executor_, 6),
                ElementsAre(DesktopEvent{DesktopEventType::flagsChanged, 59, control},
                            DesktopEvent{DesktopEventType::flagsChanged, 56, control | shift},
                            DesktopEvent{DesktopEventType::keyDown, other, control | shift},
                            DesktopEvent{DesktopEventType::keyUp, other, control | shift},
                            DesktopEvent{DesktopEventType::flagsChanged, 56, control},
                            DesktopEvent{DesktopEventType::flagsChanged, 59, 0}));
}

TEST_F(KeyOrder, EveryModifierFlagIsItsKey) {
    ASSERT_TRUE(postChord(keys_, key_code::escape, function | option | rightOption | command | rightCommand));
    const std::uint64_t all = function | option | rightOption | command | rightCommand;
    EXPECT_THAT(seen_.take(executor_, 8),
                ElementsAre(DesktopEvent{DesktopEventType::flagsChanged, 63, function},
                            DesktopEvent{DesktopEventType::flagsChanged, 61, function | option | rightOption},
                            DesktopEvent{DesktopEventType::flagsChanged, 54, all},
                            DesktopEvent{DesktopEventType::keyDown, key_code::escape, all},
                            DesktopEvent{DesktopEventType::keyUp, key_code::escape, all},
                            DesktopEvent{DesktopEventType::flagsChanged, 54, function | option | rightOption},
                            DesktopEvent{DesktopEventType::flagsChanged, 61, function},
                            DesktopEvent{DesktopEventType::flagsChanged, 63, 0}));
}

TEST_F(KeyOrder, AKeyLeftDownIsReleasedWhenTheSynthesizerGoes) {
    {
        X11KeySynthesizer keys;
        const auto source = keys.makePrivateEventSource();
        auto down = source->makeKeyboardEvent(key_code::v, true);
        down->setFlags(control);
        ASSERT_TRUE(keys.post(*down));
        EXPECT_EQ(keys.heldModifierFlags(), control);
    }
    EXPECT_EQ(keys_.heldModifierFlags(), 0U);
    EXPECT_EQ(seen_.take(executor_, 4).size(), 4U);
}

// ---- Held modifiers ----------------------------------------------------------------------------

TEST(X11KeySynthesizer, HeldModifierFlagsReadTheKeyboard) {
    TestDesktop desktop;
    X11KeySynthesizer keys;
    EXPECT_EQ(keys.heldModifierFlags(), 0U);
    desktop.keyDown(XK_Shift_L);
    EXPECT_EQ(keys.heldModifierFlags(), shift);
    desktop.keyDown(XK_Super_R);
    EXPECT_EQ(keys.heldModifierFlags(), shift | command | rightCommand);
    desktop.keyDown(XK_Control_R);
    EXPECT_EQ(keys.heldModifierFlags(), shift | command | rightCommand | function);
    desktop.keyUp(XK_Shift_L);
    desktop.keyDown(XK_Alt_L);
    EXPECT_EQ(keys.heldModifierFlags(), command | rightCommand | function | option | leftOption);
    desktop.keyDown(XK_a);  // not a modifier
    EXPECT_EQ(keys.heldModifierFlags(), command | rightCommand | function | option | leftOption);
    desktop.releaseEverything();
    EXPECT_EQ(keys.heldModifierFlags(), 0U);
}

// ---- Refusals ----------------------------------------------------------------------------------

TEST(X11KeySynthesizer, KeysItCannotTypeAreNotMade) {
    X11KeySynthesizer keys;
    const auto source = keys.makePrivateEventSource();
    ASSERT_TRUE(source);
    EXPECT_FALSE(source->makeKeyboardEvent(key_code::unmapped, true));
    EXPECT_FALSE(source->makeKeyboardEvent(0, true));  // A, in the vocabulary; not needed here
    EXPECT_TRUE(source->makeKeyboardEvent(key_code::v, false));
}

TEST(X11KeySynthesizer, AnEventOfAnotherSynthesizerIsRefused) {
    X11KeySynthesizer keys, others;
    const auto event = others.makePrivateEventSource()->makeKeyboardEvent(key_code::v, true);
    EXPECT_FALSE(keys.post(*event));
    EXPECT_EQ(keys.heldModifierFlags(), 0U);
}

TEST(X11KeySynthesizer, WithoutADisplayNothingCanBeMadeOrHeld) {
    X11KeySynthesizer keys(":999");
    EXPECT_FALSE(keys.isAvailable());
    EXPECT_FALSE(keys.makePrivateEventSource());
    EXPECT_EQ(keys.heldModifierFlags(), 0U);
}

}  // namespace
}  // namespace nupo::testing_support
