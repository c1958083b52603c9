// A dictation's paste on the real desktop, from the focus captured at the start of a recording
// to the user's clipboard coming back: the application's PasteController over the X11
// pasteboards, the XTest keys and the AT-SPI focus and secure input, into real programs (a Qt
// line edit, GTK entries of zenity, xterm), with other clients owning the selections and every
// result read from outside (xclip, AT-SPI, the programs' own output).

// Before Xlib, whose None macro would clash with the hotkey actions it prints.
#include "platform/linux/x11_input/support/printers.h"

#include <X11/keysym.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/desktop/support/desktop_test_support.h"
#include "platform/linux/integration/support/paste_path_desktop.h"
#include "platform/linux/x11_clipboard/support/foreign_owner.h"
#include "platform/linux/x11_clipboard/support/selection_probe.h"
#include "platform/linux/x11_input/support/x11_test_desktop.h"
#include "platform/linux/x11_input/x11_desktop_event_source.h"

namespace nupo {

inline void PrintTo(PasteResult result, std::ostream* os) { *os << pasteResultName(result); }

namespace paste_path_test {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsSupersetOf;
using ::testing::Not;
using testing_support::runFor;
using testing_support::runUntil;
using testing_support::TestDesktop;
using x11_test::ForeignOwner;

const std::string dictated = "今日は良い天気です。nupo 2";
constexpr const char* dictationMarker = "x-kde-passwordManagerHint";

std::string bytesOf(const PasteboardData& data) { return std::string(data.begin(), data.end()); }

// Characters, not bytes: a password field shows one mask character per character typed.
std::size_t codePoints(const std::string& text) {
    std::size_t count = 0;
    for (unsigned char c : text) count += (c & 0xC0) != 0x80;
    return count;
}

bool isTextField(const FocusContext& context) { return context.snapshot.elementRole == "AXTextField"; }
bool isPasswordField(const FocusContext& context) {
    return context.snapshot.elementSubrole == "AXSecureTextField";
}

class PastePathTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::inDesktopSession()) GTEST_SKIP() << "needs scripts/desktop-session";
        desktop_ = std::make_unique<TestDesktop>();
        path_ = std::make_unique<PastePath>();
    }

    void TearDown() override {
        path_.reset();
        desktop_.reset();
    }

    // The pasted text reaches a GTK entry asynchronously (it asks for the selection after the
    // key); wait until AT-SPI shows it.
    std::optional<std::string> gtkTextOnceItIs(std::int32_t pid, const std::string& expected) {
        std::optional<std::string> text;
        runUntil(
            path_->executor(),
            [&] {
                text = focusedTextOf(pid);
                return text == expected;
            },
            5s);
        return text;
    }

    std::unique_ptr<TestDesktop> desktop_;
    std::unique_ptr<PastePath> path_;
};

// ---- The text lands ------------------------------------------------------------------------

TEST_F(PastePathTest, CtrlVLandsTheTextInAQtLineEditAndAnEmptyClipboardIsEmptyAgainAfterwards) {
    QtLineEdit field;
    ASSERT_TRUE(field.ready());
    const auto expected = path_->focusOf(field.pid(), isTextField);
    ASSERT_TRUE(expected);

    EXPECT_EQ(path_->paste(dictated, true, expected), PasteResult::pasted);
    EXPECT_EQ(field.nextText(), dictated);
    // Until the restore the clipboard holds the text, marked for clipboard managers.
    EXPECT_EQ(readFromOutside("clipboard", "UTF8_STRING"), dictated);
    EXPECT_THAT(targetsFromOutside("clipboard"), Contains(dictationMarker));

    ASSERT_TRUE(path_->waitForRestore());
    EXPECT_EQ(readFromOutside("clipboard", "UTF8_STRING"), std::nullopt);
    EXPECT_EQ(readFromOutside("clipboard", "text/plain"), std::nullopt);
}

TEST_F(PastePathTest, CtrlVLandsTheTextInAGtkEntryOfZenity) {
    testing::ChildProgram zenity({"zenity", "--entry", "--title=GTK entry", "--text=Name"});
    ASSERT_TRUE(zenity.started());
    const auto expected = path_->focusOf(zenity.pid(), isTextField, 15s);
    ASSERT_TRUE(expected);

    EXPECT_EQ(path_->paste(dictated, true, expected), PasteResult::pasted);
    EXPECT_EQ(gtkTextOnceItIs(zenity.pid(), dictated), dictated);
    // What the dialog itself gives back once the user confirms: the whole entry.
    desktop_->tap(XK_Return);
    EXPECT_EQ(zenity.readLine(5s), dictated);
    EXPECT_TRUE(path_->waitForRestore());
}

// ---- Terminals -----------------------------------------------------------------------------

// xterm pastes PRIMARY with Shift+Insert and has no key for the clipboard: the text goes to
// both selections, and both are the user's again after the restore delay.
void expectXtermGetsShiftInsert(PastePath& path) {
    XclipOwner usersSelection("primary", "the user's selection");
    XclipOwner usersClipboard("clipboard", "the user's clipboard");
    ASSERT_TRUE(usersSelection.owns());
    ASSERT_TRUE(usersClipboard.owns());

    // cat in raw mode writes what the terminal receives as it comes, no line end needed.
    TempFile started;
    TempFile received;
    x11_test::ChildProcess xterm({"xterm", "-u8", "-e", "sh", "-c",
                                  "stty raw -echo && echo ready > \"$0\" && exec cat > \"$1\"",
                                  started.path(), received.path()});
    ASSERT_TRUE(runUntil(
        path.executor(), [&] { return started.read() == "ready\n"; }, 10s));
    // No AT-SPI there: its X window is its focused window and element.
    const auto expected = path.focusOf(xterm.pid(), [](const FocusContext& context) {
        return context.snapshot.elementToken.has_value() && !context.snapshot.elementRole;
    });
    ASSERT_TRUE(expected);
    const auto front = path.accessibility().frontmostApplication();
    ASSERT_TRUE(front);
    EXPECT_THAT(front->windowClass, ::testing::HasSubstr("xterm"));

    EXPECT_EQ(path.paste(dictated, true, expected), PasteResult::pasted);
    EXPECT_TRUE(runUntil(
        path.executor(), [&] { return received.read() == dictated; }, 5s))
        << "the terminal received «" << received.read().value_or("") << "»";
    EXPECT_EQ(readFromOutside("primary", "UTF8_STRING"), dictated);
    EXPECT_EQ(readFromOutside("clipboard", "UTF8_STRING"), dictated);

    ASSERT_TRUE(path.waitForRestore());
    EXPECT_EQ(readFromOutside("primary", "UTF8_STRING"), "the user's selection");
    EXPECT_EQ(readFromOutside("clipboard", "UTF8_STRING"), "the user's clipboard");
}

bool haveXterm() { return testing::runProgram({"sh", "-c", "command -v xterm >/dev/null"}) == 0; }

// xterm is not on the accessibility bus: its X window stands for its focus.
TEST_F(PastePathTest, XtermGetsShiftInsertWithTheTextAsPrimaryAndBothSelectionsComeBack) {
    if (!haveXterm()) GTEST_SKIP() << "no xterm";
    expectXtermGetsShiftInsert(*path_);
}

// ---- Programs that do not say their process -------------------------------------------------

// A Tk entry that writes "ready" to its first argument once it has the keyboard focus and its
// whole text to the second after every change.
constexpr const char* tkEntryScript = R"(
import sys, tkinter
started, received = sys.argv[1], sys.argv[2]
root = tkinter.Tk()
root.title("Tk entry")
text = tkinter.StringVar()
def save(*_):
    with open(received, "w", encoding="utf-8") as f:
        f.write(text.get())
text.trace_add("write", save)
entry = tkinter.Entry(root, textvariable=text, width=40)
entry.pack()
def focused(_):
    with open(started, "w") as f:
        f.write("ready\n")
entry.bind("<FocusIn>", focused)
root.after(100, entry.focus_force)
root.mainloop()
)";

bool haveTk() { return testing::runProgram({"/usr/bin/python3", "-c", "import tkinter"}) == 0; }

// Tk sets no _NET_WM_PID and is not on the accessibility bus: the X server tells its process,
// and its window stands for its focus.
TEST_F(PastePathTest, ATkEntryThatSaysNoProcessGetsTheText) {
    if (!haveTk()) GTEST_SKIP() << "no python3-tk";
    TempFile started;
    TempFile received;
    x11_test::ChildProcess tk({"/usr/bin/python3", "-c", tkEntryScript, started.path(), received.path()});
    ASSERT_TRUE(runUntil(
        path_->executor(), [&] { return started.read() == "ready\n"; }, 10s));
    const auto expected = path_->focusOf(
        tk.pid(), [](const FocusContext& context) { return context.snapshot.elementToken.has_value(); });
    ASSERT_TRUE(expected) << "the Tk window was never seen as the process in front";
    const auto front = path_->accessibility().activeWindow();
    ASSERT_TRUE(front);
    EXPECT_THAT(front->windowClass, ::testing::HasSubstr("Tk"));

    EXPECT_EQ(path_->paste(dictated, true, expected), PasteResult::pasted);
    EXPECT_TRUE(runUntil(
        path_->executor(), [&] { return received.read() == dictated; }, 5s))
        << "the entry holds «" << received.read().value_or("") << "»";
}

// ---- Held modifiers ------------------------------------------------------------------------

// The keys the desktop sees, in the event source's vocabulary.
class SeenKeys {
public:
    explicit SeenKeys(MainLoopExecutor& executor) : executor_(executor), source_(executor) {
        token_ = source_.addGlobalMonitor(hotkeyEventMask | eventMaskBit(DesktopEventType::keyUp),
                                          [this](const DesktopEvent& event) {
                                              std::lock_guard lock(mutex_);
                                              events_.push_back(event);
                                          });
    }
    bool reading() {
        return runUntil(executor_, [&] { return source_.isReading(); });
    }
    // The events once `last` has come (or after a few seconds).
    std::vector<DesktopEvent> until(const DesktopEvent& last) {
        runUntil(executor_, [&] {
            std::lock_guard lock(mutex_);
            return !events_.empty() && events_.back() == last;
        });
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    MainLoopExecutor& executor_;
    // Before the source and its registration, which go first and stop the handler.
    std::mutex mutex_;
    std::vector<DesktopEvent> events_;
    X11DesktopEventSource source_;
    Registration token_;
};

TEST_F(PastePathTest, AHeldShiftIsWaitedOutAndCtrlVFollowsItsRelease) {
    QtLineEdit field;
    ASSERT_TRUE(field.ready());
    const auto expected = path_->focusOf(field.pid(), isTextField);
    ASSERT_TRUE(expected);
    SeenKeys seen(path_->executor());
    ASSERT_TRUE(seen.reading());

    // The user still holds Shift when the dictation is done, and lets go 200 ms later.
    desktop_->keyDown(XK_Shift_L);
    path_->executor().postAfter(200ms, [&] { desktop_->keyUp(XK_Shift_L); });
    EXPECT_EQ(path_->paste(dictated, true, expected), PasteResult::pasted);
    EXPECT_EQ(field.nextText(), dictated);

    using modifier_flag::control;
    using modifier_flag::shift;
    constexpr std::uint16_t letter = key_code::unmapped;
    EXPECT_THAT(seen.until({DesktopEventType::flagsChanged, key_code::control, 0}),
                ElementsAre(DesktopEvent{DesktopEventType::flagsChanged, key_code::shift, shift},
                            DesktopEvent{DesktopEventType::flagsChanged, key_code::shift, 0},
                            DesktopEvent{DesktopEventType::flagsChanged, key_code::control, control},
                            DesktopEvent{DesktopEventType::keyDown, letter, control},
                            DesktopEvent{DesktopEventType::keyUp, letter, control},
                            DesktopEvent{DesktopEventType::flagsChanged, key_code::control, 0}));
    EXPECT_TRUE(path_->waitForRestore());
}

TEST_F(PastePathTest, AShiftHeldPastTheWaitSendsNoKeyAndLeavesTheTextOnTheClipboard) {
    QtLineEdit field;
    ASSERT_TRUE(field.ready());
    const auto expected = path_->focusOf(field.pid(), isTextField);
    ASSERT_TRUE(expected);

    desktop_->keyDown(XK_Shift_L);
    EXPECT_EQ(path_->paste(dictated, true, expected), PasteResult::copiedKeystrokeFailed);
    desktop_->keyUp(XK_Shift_L);
    EXPECT_FALSE(path_->controller().hasPendingRestore());
    EXPECT_EQ(readFromOutside("clipboard", "UTF8_STRING"), dictated);
    // The next key the field gets is the user's own: nothing was typed before it.
    desktop_->tap(XK_x);
    EXPECT_EQ(field.nextText(), "x");
}

// ---- The user's clipboard ------------------------------------------------------------------

std::vector<ForeignOwner::Target> severalTargets() {
    std::mt19937 random(20261218);
    PasteboardData png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    png.resize(2 * 1024 * 1024);
    for (std::size_t i = 8; i < png.size(); ++i) png[i] = static_cast<std::uint8_t>(random());
    PasteboardData custom;
    for (int i = 0; i < 1024; ++i) custom.push_back(static_cast<std::uint8_t>(i));
    return {
        {"text/plain", pasteboardData("the user's own clipboard — 自分のクリップボード\n")},
        {"text/html", pasteboardData("<p>the <b>user's</b> clipboard</p>")},
        {"image/png", png},
        {"application/x-nupo-test-custom", custom},
    };
}

TEST_F(PastePathTest, TheUsersClipboardOfSeveralTargetsComesBackByteForByteAfterThePaste) {
    const auto targets = severalTargets();
    ForeignOwner owner("CLIPBOARD", targets);
    QtLineEdit field;
    ASSERT_TRUE(field.ready());
    const auto expected = path_->focusOf(field.pid(), isTextField);
    ASSERT_TRUE(expected);

    EXPECT_EQ(path_->paste(dictated, true, expected), PasteResult::pasted);
    EXPECT_EQ(field.nextText(), dictated);
    EXPECT_EQ(readFromOutside("clipboard", "UTF8_STRING"), dictated);
    EXPECT_TRUE(path_->controller().hasPendingRestore());

    ASSERT_TRUE(path_->waitForRestore());
    std::vector<std::string> names;
    for (const auto& target : targets) names.push_back(target.name);
    const auto offered = targetsFromOutside("clipboard");
    EXPECT_THAT(offered, IsSupersetOf(names));
    EXPECT_THAT(offered, Not(Contains(dictationMarker)));
    for (const auto& target : targets) {
        SCOPED_TRACE(target.name);
        const auto bytes = readFromOutside("clipboard", target.name);
        ASSERT_TRUE(bytes);
        // Compared whole, reported by size: a 2 MiB dump helps nobody.
        EXPECT_TRUE(*bytes == bytesOf(target.data))
            << bytes->size() << " bytes back for " << target.data.size() << " bytes put there";
    }
}

TEST_F(PastePathTest, TwoDictationsInARowPutBackTheClipboardFromBeforeTheFirst) {
    ForeignOwner owner("CLIPBOARD", {{"text/plain", pasteboardData("the user's own clipboard")}});
    QtLineEdit field;
    ASSERT_TRUE(field.ready());
    const auto expected = path_->focusOf(field.pid(), isTextField);
    ASSERT_TRUE(expected);

    EXPECT_EQ(path_->paste("一回目。", true, expected), PasteResult::pasted);
    EXPECT_EQ(field.nextText(), "一回目。");
    ASSERT_TRUE(path_->controller().hasPendingRestore());
    // Within the first one's restore delay: what it would have put back is still the user's.
    EXPECT_EQ(path_->paste("二回目。", true, expected), PasteResult::pasted);
    EXPECT_EQ(field.nextText(), "一回目。二回目。");

    ASSERT_TRUE(path_->waitForRestore());
    EXPECT_EQ(readFromOutside("clipboard", "text/plain"), "the user's own clipboard");
    EXPECT_THAT(targetsFromOutside("clipboard"), Not(Contains(dictationMarker)));
}

TEST_F(PastePathTest, ACopyMadeByAnotherProgramDuringTheRestoreWindowIsLeftAlone) {
    ForeignOwner owner("CLIPBOARD", {{"text/plain", pasteboardData("the user's own clipboard")}});
    QtLineEdit field;
    ASSERT_TRUE(field.ready());
    const auto expected = path_->focusOf(field.pid(), isTextField);
    ASSERT_TRUE(expected);

    const auto pastedAt = std::chrono::steady_clock::now();
    EXPECT_EQ(path_->paste(dictated, true, expected), PasteResult::pasted);
    // The field reads the clipboard when it handles the key; the user copies after that.
    EXPECT_EQ(field.nextText(), dictated);
    XclipOwner someoneElse("clipboard", "copied meanwhile");
    ASSERT_TRUE(someoneElse.owns());
    ASSERT_TRUE(path_->controller().hasPendingRestore()) << "the copy came only after the restore window";

    ASSERT_TRUE(path_->waitForRestore());
    runFor(path_->executor(), std::chrono::duration_cast<std::chrono::milliseconds>(
                                  pastedAt + 2s - std::chrono::steady_clock::now()));
    EXPECT_EQ(readFromOutside("clipboard", "UTF8_STRING"), "copied meanwhile");
}

// ---- Where nothing may be typed ------------------------------------------------------------

// A password field of a Qt program (the desktop tests' window) or a GTK password dialog.
struct PasswordDialog {
    std::unique_ptr<testing::ChildProgram> program;
    std::int32_t pid = 0;
    // Whether AT-SPI shows what the field holds (Qt shows nothing of a password).
    bool showsItsText = false;
};

PasswordDialog qtPasswordField() {
    PasswordDialog dialog;
    dialog.program = std::make_unique<testing::ChildProgram>(
        std::vector<std::string>{NUPO_DESKTOP_TEST_WINDOW, "--window-title", "Qt password"});
    const auto ready = dialog.program->waitForLine("ready ");
    if (!ready) return dialog;
    std::istringstream(ready->substr(6)) >> dialog.pid;
    if (!dialog.program->writeLine("focus password") ||
        !dialog.program->waitForLine("focused password", 5s)) {
        dialog.pid = 0;
    }
    return dialog;
}

PasswordDialog gtkPasswordDialog() {
    PasswordDialog dialog;
    dialog.program = std::make_unique<testing::ChildProgram>(
        std::vector<std::string>{"zenity", "--password", "--title=GTK password"});
    if (dialog.program->started()) dialog.pid = dialog.program->pid();
    dialog.showsItsText = true;
    return dialog;
}

TEST_F(PastePathTest, APasswordFieldInFrontStopsThePasteAndTheClipboardIsUntouched) {
    const std::vector<std::pair<std::string, PasswordDialog (*)()>> cases = {
        {"Qt QLineEdit::Password", qtPasswordField},
        {"zenity --password", gtkPasswordDialog},
    };
    for (const auto& [name, open] : cases) {
        SCOPED_TRACE(name);
        ForeignOwner owner("CLIPBOARD", {{"text/plain", pasteboardData("the user's own clipboard")}});
        const unsigned long ownerWindow = x11_test::selectionOwner("CLIPBOARD");
        PasswordDialog dialog = open();
        ASSERT_NE(dialog.pid, 0);
        // Captured there too: only the secure input, not the focus, may stop this paste.
        const auto expected = path_->focusOf(dialog.pid, isPasswordField, 15s);
        ASSERT_TRUE(expected);
        const std::int64_t count = path_->clipboard().changeCount();

        EXPECT_EQ(path_->paste(dictated, true, expected), PasteResult::secureInputActive);
        EXPECT_EQ(path_->clipboard().changeCount(), count);
        EXPECT_EQ(x11_test::selectionOwner("CLIPBOARD"), ownerWindow);
        EXPECT_EQ(readFromOutside("clipboard", "text/plain"), "the user's own clipboard");
        EXPECT_FALSE(path_->controller().hasPendingRestore());
        if (!dialog.showsItsText) continue;
        // The user's own key is the first thing the field gets: one character.
        desktop_->tap(XK_x);
        std::optional<std::string> shown;
        runUntil(
            path_->executor(),
            [&] {
                shown = focusedTextOf(dialog.pid);
                return shown && !shown->empty();
            },
            5s);
        ASSERT_TRUE(shown);
        EXPECT_EQ(codePoints(*shown), 1U) << "the field shows «" << *shown << "»";
    }
}

// ---- The focus moved -----------------------------------------------------------------------

// Two programs with a line edit each; the recording started in the first, the second has the
// focus now.
class FocusMovedTest : public PastePathTest {
protected:
    void SetUp() override {
        PastePathTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(started_.ready());
        ASSERT_TRUE(now_.ready());
        startedWindow_ = windowOfProcess(started_.pid());
        nowWindow_ = windowOfProcess(now_.pid());
        ASSERT_NE(startedWindow_, 0U);
        ASSERT_NE(nowWindow_, 0U);
    }

    // The focus captured in the first program, then the second one brought to the front.
    std::optional<FocusContext> recordingStartedThenFocusMoved() {
        if (!desktop_->activate(startedWindow_)) return std::nullopt;
        auto expected = path_->focusOf(started_.pid(), isTextField);
        if (!expected || !desktop_->activate(nowWindow_) || !path_->focusOf(now_.pid(), isTextField)) {
            return std::nullopt;
        }
        return expected;
    }

    // Nothing was typed into the second program before the user's next key.
    void expectNothingTypedInTheNewWindow() {
        desktop_->tap(XK_x);
        typedThere_ += "x";
        EXPECT_EQ(now_.nextText(), typedThere_);
    }

    QtLineEdit started_;
    QtLineEdit now_;
    Window startedWindow_ = 0;
    Window nowWindow_ = 0;
    std::string typedThere_;
};

TEST_F(FocusMovedTest, BeforeTheWriteNothingIsPastedAndTheClipboardFollowsTheRules) {
    struct Case {
        std::string name;
        bool restoreClipboard;
        bool usersClipboard;
        PasteResult result;
        bool textLeftOnClipboard;
    };
    const std::vector<Case> cases = {
        {"restoration on: the user's clipboard is kept", true, true, PasteResult::skippedFocusChanged, false},
        {"restoration on, empty clipboard: the text is left for a paste by hand", true, false,
         PasteResult::copiedFocusChanged, true},
        {"restoration off: the text is left for a paste by hand", false, true,
         PasteResult::copiedFocusChanged, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ForeignOwner> owner;
        if (c.usersClipboard) {
            owner = std::make_unique<ForeignOwner>(
                "CLIPBOARD", std::vector<ForeignOwner::Target>{
                                 {"text/plain", pasteboardData("the user's own clipboard")}});
        } else {
            // Whatever an earlier case left there goes: nobody offers anything.
            path_->clipboard().clearForCurrentHost();
        }
        const auto expected = recordingStartedThenFocusMoved();
        ASSERT_TRUE(expected);

        EXPECT_EQ(path_->paste(dictated, c.restoreClipboard, expected), c.result);
        EXPECT_FALSE(path_->controller().hasPendingRestore());
        if (c.textLeftOnClipboard) {
            EXPECT_EQ(readFromOutside("clipboard", "UTF8_STRING"), dictated);
        } else {
            EXPECT_EQ(readFromOutside("clipboard", "text/plain"), "the user's own clipboard");
        }
        expectNothingTypedInTheNewWindow();
    }
}

TEST_F(FocusMovedTest, WhileThePasteWaitsForShiftNothingIsPastedAndTheUsersClipboardIsBackAtOnce) {
    ForeignOwner owner("CLIPBOARD", {{"text/plain", pasteboardData("the user's own clipboard")}});
    ASSERT_TRUE(desktop_->activate(startedWindow_));
    const auto expected = path_->focusOf(started_.pid(), isTextField);
    ASSERT_TRUE(expected);

    // The text is written, and the paste waits for Shift to come up; meanwhile the user
    // switches to the other program.
    desktop_->keyDown(XK_Shift_L);
    const std::int64_t before = path_->clipboard().changeCount();
    auto paste = path_->startPaste(dictated, true, expected);
    ASSERT_TRUE(runUntil(path_->executor(),
                         [&] { return path_->clipboard().changeCount() != before || paste.done(); }));
    ASSERT_FALSE(paste.done());
    ASSERT_TRUE(desktop_->activate(nowWindow_));
    desktop_->keyUp(XK_Shift_L);
    ASSERT_TRUE(runUntil(path_->executor(), [&] { return paste.done(); }));

    EXPECT_EQ(paste.result(), PasteResult::skippedFocusChanged);
    EXPECT_FALSE(path_->controller().hasPendingRestore());
    EXPECT_EQ(readFromOutside("clipboard", "text/plain"), "the user's own clipboard");
    EXPECT_THAT(targetsFromOutside("clipboard"), Not(Contains(dictationMarker)));
    expectNothingTypedInTheNewWindow();
}

}  // namespace
}  // namespace paste_path_test
}  // namespace nupo
