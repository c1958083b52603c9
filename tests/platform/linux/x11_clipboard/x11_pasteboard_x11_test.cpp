#include "platform/linux/x11_clipboard/x11_pasteboard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/clipboard/clipboard_snapshotter.h"
#include "platform/linux/x11_clipboard/support/child_process.h"
#include "platform/linux/x11_clipboard/support/foreign_owner.h"
#include "platform/linux/x11_clipboard/support/selection_probe.h"

namespace nupo {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using x11_test::ChildProcess;
using x11_test::ForeignOwner;
using x11_test::probeConvert;
using x11_test::runProgram;

constexpr std::size_t MiB = 1024 * 1024;

PasteboardData randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    PasteboardData bytes(size);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(generator());
    return bytes;
}

std::string text(const PasteboardData& bytes) { return std::string(bytes.begin(), bytes.end()); }

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 3s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

std::vector<std::string> typesOf(const Pasteboard& pasteboard) {
    const auto items = pasteboard.items();
    if (!items || items->empty()) return {};
    return items->front()->types();
}

std::optional<PasteboardData> dataOf(const Pasteboard& pasteboard, std::string_view type) {
    const auto items = pasteboard.items();
    if (!items || items->empty()) return std::nullopt;
    return items->front()->dataForType(type);
}

// A file that lives as long as the test needs it.
class TempFile {
public:
    explicit TempFile(const PasteboardData& bytes) {
        const char* tmp = std::getenv("TMPDIR");
        path_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/nupo-x11-clip-XXXXXX";
        const int fd = mkstemp(path_.data());
        close(fd);
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ~TempFile() { std::filesystem::remove(path_); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

class X11PasteboardTest : public ::testing::TestWithParam<X11Selection> {
protected:
    std::string atomName() const { return GetParam() == X11Selection::primary ? "PRIMARY" : "CLIPBOARD"; }
    std::string xclipName() const { return GetParam() == X11Selection::primary ? "primary" : "clipboard"; }

    std::unique_ptr<X11Pasteboard> makePasteboard() { return std::make_unique<X11Pasteboard>(GetParam()); }

    // What another program reads under `type`, with xclip; nullopt when xclip fails.
    std::optional<std::string> readFromOutside(const std::string& type) {
        auto finished = runProgram({"xclip", "-selection", xclipName(), "-o", "-t", type});
        if (finished.exitCode != 0) return std::nullopt;
        return finished.output;
    }

    std::vector<std::string> targetsFromOutside() {
        const auto listed = readFromOutside("TARGETS");
        std::vector<std::string> names;
        if (!listed) return names;
        std::string line;
        for (char c : *listed) {
            if (c == '\n') {
                names.push_back(line);
                line.clear();
            } else {
                line.push_back(c);
            }
        }
        if (!line.empty()) names.push_back(line);
        return names;
    }

    // xclip holding the selection with one target, until it loses it or is killed.
    std::unique_ptr<ChildProcess> xclipServing(const std::string& type, const TempFile& file) {
        const unsigned long before = x11_test::selectionOwner(atomName());
        auto process = std::make_unique<ChildProcess>(std::vector<std::string>{
            "xclip", "-quiet", "-selection", xclipName(), "-t", type, "-i", file.path()});
        EXPECT_TRUE(waitUntil([&] {
            const unsigned long owner = x11_test::selectionOwner(atomName());
            return owner != 0 && owner != before;
        })) << "xclip did not take the selection";
        return process;
    }

    // The count settles: no further change arrives for a while.
    std::int64_t settledCount(const Pasteboard& pasteboard) {
        std::int64_t count = pasteboard.changeCount();
        for (;;) {
            std::this_thread::sleep_for(150ms);
            const std::int64_t now = pasteboard.changeCount();
            if (now == count) return count;
            count = now;
        }
    }

    std::vector<ForeignOwner::Target> severalTargets() {
        return {
            {"text/plain", pasteboardData("the user's own clipboard\n")},
            {"text/html", pasteboardData("<p>日本語の<b>見出し</b></p>")},
            {"image/png", randomBytes(2 * MiB, 7)},
            {"application/x-nupo-custom", PasteboardData{0, 1, 2, 0, 255, 0}},
        };
    }
};

INSTANTIATE_TEST_SUITE_P(Selections, X11PasteboardTest,
                         ::testing::Values(X11Selection::clipboard, X11Selection::primary),
                         [](const auto& info) {
                             return std::string(info.param == X11Selection::primary ? "Primary"
                                                                                    : "Clipboard");
                         });

// ---- Reading another program's selection ----------------------------------------------------

TEST_P(X11PasteboardTest, ListsEveryTargetOfAnotherProgramInItsOrderAndReadsEachByteForByte) {
    auto pasteboard = makePasteboard();
    const auto targets = severalTargets();
    ForeignOwner owner(atomName(), targets);

    const auto items = pasteboard->items();
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1u);
    // The owner also lists TARGETS, TIMESTAMP, SAVE_TARGETS and MULTIPLE first.
    EXPECT_THAT(items->front()->types(),
                ElementsAre("text/plain", "text/html", "image/png", "application/x-nupo-custom"));
    for (const auto& target : targets) {
        EXPECT_EQ(items->front()->dataForType(target.name), target.data) << target.name;
    }
    // The picture came in chunks.
    EXPECT_EQ(owner.nextReport(), "incr image/png");
    EXPECT_EQ(owner.nextReport(), "done image/png");
    // A type the owner does not list is not asked for.
    EXPECT_EQ(items->front()->dataForType("text/rtf"), std::nullopt);
}

TEST_P(X11PasteboardTest, ReadsAnIncrementalTransferFromXclip) {
    auto pasteboard = makePasteboard();
    const PasteboardData picture = randomBytes(2 * MiB + 3, 11);
    const TempFile file(picture);
    const auto xclip = xclipServing("image/png", file);
    EXPECT_THAT(typesOf(*pasteboard), ElementsAre("image/png"));
    EXPECT_EQ(dataOf(*pasteboard, "image/png"), picture);
}

TEST_P(X11PasteboardTest, NobodyOwningTheSelectionReadsAsEmpty) {
    auto pasteboard = makePasteboard();
    ASSERT_EQ(x11_test::selectionOwner(atomName()), 0u);
    const auto items = pasteboard->items();
    ASSERT_TRUE(items);
    EXPECT_TRUE(items->empty());
    EXPECT_TRUE(ClipboardSnapshotter::isEmpty(*pasteboard));
    EXPECT_EQ(ClipboardSnapshotter::determineRestorePlan(*pasteboard, true),
              ClipboardRestorePlan(restore_plan::ClearIfEmpty{}));
}

TEST_P(X11PasteboardTest, AnOwnerOfferingNoDataReadsAsEmpty) {
    auto pasteboard = makePasteboard();
    ForeignOwner owner(atomName(), {});
    EXPECT_TRUE(waitUntil([&] { return pasteboard->changeCount() > 0; }));
    const auto items = pasteboard->items();
    ASSERT_TRUE(items);
    EXPECT_TRUE(items->empty());
}

// ---- Owners that do not answer --------------------------------------------------------------

TEST_P(X11PasteboardTest, AnOwnerThatDoesNotAnswerGivesNothingWithinTheTimeoutAndIsNotTakenForEmpty) {
    auto pasteboard = makePasteboard();
    const TempFile file(pasteboardData("held by a stopped program"));
    auto xclip = xclipServing("UTF8_STRING", file);
    xclip->signal(SIGSTOP);

    const auto start = std::chrono::steady_clock::now();
    const auto items = pasteboard->items();
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1u);
    // Something is there, even if the owner will not say what.
    EXPECT_THAT(items->front()->types(), ElementsAre("STRING"));
    EXPECT_EQ(items->front()->dataForType("STRING"), std::nullopt);
    EXPECT_FALSE(ClipboardSnapshotter::isEmpty(*pasteboard));
    EXPECT_EQ(ClipboardSnapshotter::determineRestorePlan(*pasteboard, true),
              ClipboardRestorePlan(restore_plan::CannotRestore{}));
    // One silence is waited out once, not once per question.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);

    // Once it answers again (and takes the selection anew) it is read as usual.
    xclip->kill();
    const TempFile next(pasteboardData("awake"));
    const auto other = xclipServing("UTF8_STRING", next);
    EXPECT_EQ(dataOf(*pasteboard, "UTF8_STRING"), pasteboardData("awake"));
}

TEST_P(X11PasteboardTest, ATransferThatStallsGivesNothingWithinTheTimeout) {
    auto pasteboard = makePasteboard();
    ForeignOwner owner(atomName(), severalTargets(), ForeignOwner::Mode::stallIncrement);
    const auto items = pasteboard->items();
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1u);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(items->front()->dataForType("image/png"), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
    EXPECT_EQ(ClipboardSnapshotter::captureSnapshot(*pasteboard), std::nullopt);
}

// ---- Writing --------------------------------------------------------------------------------

TEST_P(X11PasteboardTest, DictatedTextReadsRightFromOtherProgramsAndIsMarkedForClipboardManagers) {
    struct Case {
        std::string text;
        std::optional<std::string> latin1;
    };
    const std::vector<Case> cases = {
        {"こんにちは、世界。今日は晴れです", std::nullopt},
        {"caf\xC3\xA9 au lait", "caf\xE9 au lait"},
        {"", ""},
    };
    auto pasteboard = makePasteboard();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto written = ClipboardSnapshotter::writeCurrentHostOnlyString(c.text, *pasteboard);
        ASSERT_TRUE(written);
        // xclip's default target is UTF8_STRING.
        EXPECT_EQ(runProgram({"xclip", "-selection", xclipName(), "-o"}).output, c.text);
        EXPECT_EQ(readFromOutside("text/plain;charset=utf-8"), c.text);
        EXPECT_EQ(readFromOutside("UTF8_STRING"), c.text);
        EXPECT_EQ(readFromOutside("TEXT"), c.text);
        EXPECT_EQ(readFromOutside("STRING"), c.latin1);
        EXPECT_EQ(readFromOutside("x-kde-passwordManagerHint"), "secret");
        EXPECT_EQ(readFromOutside("org.nspasteboard.TransientType"), "");
        EXPECT_EQ(readFromOutside("org.nspasteboard.AutoGeneratedType"), "");
        EXPECT_EQ(readFromOutside("text/html"), std::nullopt);

        std::vector<std::string> expected = {
            "TARGETS", "MULTIPLE", "TIMESTAMP", "text/plain;charset=utf-8", "UTF8_STRING", "TEXT"};
        if (c.latin1) expected.push_back("STRING");
        expected.insert(expected.end(), {"org.nspasteboard.TransientType",
                                         "org.nspasteboard.AutoGeneratedType", "x-kde-passwordManagerHint"});
        EXPECT_EQ(targetsFromOutside(), expected);
        // Answered from memory the same, and never taken for the user's clipboard.
        EXPECT_EQ(typesOf(*pasteboard), std::vector<std::string>(expected.begin() + 3, expected.end()));
        EXPECT_EQ(dataOf(*pasteboard, "UTF8_STRING"), pasteboardData(c.text));
        EXPECT_TRUE(ClipboardSnapshotter::containsExcludedTypes(*pasteboard));
        EXPECT_EQ(ClipboardSnapshotter::captureSnapshot(*pasteboard), std::nullopt);
        // Being read, from outside or from memory, is no change: the paste still sees its write.
        EXPECT_EQ(pasteboard->changeCount(), *written);
    }
}

TEST_P(X11PasteboardTest, OnlyTheFirstOfSeveralItemsIsServed) {
    auto pasteboard = makePasteboard();
    NewPasteboardItem first;
    first.setString("first", "text/html");
    NewPasteboardItem second;
    second.setString("second", "text/rtf");
    ASSERT_TRUE(pasteboard->write({first, second}));
    EXPECT_EQ(readFromOutside("text/html"), "first");
    EXPECT_EQ(readFromOutside("text/rtf"), std::nullopt);
    EXPECT_THAT(typesOf(*pasteboard), ElementsAre("text/html"));
}

TEST_P(X11PasteboardTest, ServesMultipleRequests) {
    auto pasteboard = makePasteboard();
    NewPasteboardItem item;
    item.setString("<b>太字</b>", "text/html");
    item.setString("太字", "text/plain;charset=utf-8");
    ASSERT_TRUE(pasteboard->write({item}));
    const auto replies =
        x11_test::probeMultiple(atomName(), {"text/html", "UTF8_STRING", "image/png", "TIMESTAMP"});
    ASSERT_EQ(replies.size(), 4u);
    ASSERT_TRUE(replies[0]);
    EXPECT_EQ(text(replies[0]->bytes), "<b>太字</b>");
    ASSERT_TRUE(replies[1]);
    EXPECT_EQ(*replies[1], (x11_test::ProbeReply{"UTF8_STRING", 8, pasteboardData("太字")}));
    EXPECT_EQ(replies[2], std::nullopt);
    ASSERT_TRUE(replies[3]);
    EXPECT_EQ(replies[3]->type, "INTEGER");
    EXPECT_EQ(replies[3]->bytes.size(), 4u);
}

// ---- Snapshot and restore -------------------------------------------------------------------

TEST_P(X11PasteboardTest, ARestoredSnapshotGivesBackEveryTargetByteForByte) {
    auto pasteboard = makePasteboard();
    const auto targets = severalTargets();
    auto owner = std::make_unique<ForeignOwner>(atomName(), targets);

    const auto snapshot = ClipboardSnapshotter::captureSnapshot(*pasteboard);
    ASSERT_TRUE(snapshot);
    ASSERT_TRUE(ClipboardSnapshotter::writeCurrentHostOnlyString("口述したテキスト", *pasteboard));
    EXPECT_EQ(owner->nextReport(), "incr image/png");
    EXPECT_EQ(owner->nextReport(), "done image/png");
    EXPECT_EQ(owner->nextReport(), "lost");
    // The owner is gone: only our copy is left.
    owner.reset();
    ClipboardSnapshotter::restoreSnapshot(*snapshot, *pasteboard);

    EXPECT_EQ(targetsFromOutside(),
              (std::vector<std::string>{"TARGETS", "MULTIPLE", "TIMESTAMP", "text/plain", "text/html",
                                        "image/png", "application/x-nupo-custom"}));
    for (const auto& target : targets) {
        EXPECT_EQ(readFromOutside(target.name), text(target.data)) << target.name;
    }
    // Every transfer has finished, and the picture goes out in chunks (a reader that does not
    // take INCR sees only its announcement).
    EXPECT_TRUE(waitUntil([&] { return pasteboard->runningTransfers() == 0; }));
    const auto announced = probeConvert(atomName(), "image/png");
    ASSERT_TRUE(announced);
    EXPECT_EQ(announced->type, "INCR");

    // Another client reading it through the same port gets the same snapshot.
    auto other = makePasteboard();
    EXPECT_EQ(ClipboardSnapshotter::captureSnapshot(*other), snapshot);
}

TEST_P(X11PasteboardTest, RestoredTargetsKeepTheTypeAndFormatTheyWereReadIn) {
    auto pasteboard = makePasteboard();
    const PasteboardData compoundText = pasteboardData("\x1b$)B\xc6\xfc\xcb\xdc");
    const PasteboardData numbers = {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    std::optional<PasteboardSnapshot> snapshot;
    {
        ForeignOwner owner(atomName(),
                           {{"TEXT", compoundText, "COMPOUND_TEXT", 8},
                            {"application/x-numbers", numbers, "CARDINAL", 32},
                            {"application/x-pairs", PasteboardData{1, 2, 3, 4}, "application/x-pairs", 16}});
        snapshot = ClipboardSnapshotter::captureSnapshot(*pasteboard);
    }
    ASSERT_TRUE(snapshot);
    ClipboardSnapshotter::restoreSnapshot(*snapshot, *pasteboard);
    EXPECT_EQ(probeConvert(atomName(), "TEXT"), (x11_test::ProbeReply{"COMPOUND_TEXT", 8, compoundText}));
    EXPECT_EQ(probeConvert(atomName(), "application/x-numbers"),
              (x11_test::ProbeReply{"CARDINAL", 32, numbers}));
    EXPECT_EQ(probeConvert(atomName(), "application/x-pairs"),
              (x11_test::ProbeReply{"application/x-pairs", 16, PasteboardData{1, 2, 3, 4}}));
}

TEST_P(X11PasteboardTest, AnEmptyClipboardReadsEmptyAgainAfterThePaste) {
    auto pasteboard = makePasteboard();
    const ClipboardRestorePlan plan = ClipboardSnapshotter::determineRestorePlan(*pasteboard, true);
    ASSERT_EQ(plan, ClipboardRestorePlan(restore_plan::ClearIfEmpty{}));
    ASSERT_TRUE(ClipboardSnapshotter::writeCurrentHostOnlyString("一時的な文", *pasteboard));
    ClipboardSnapshotter::applyRestorePlan(plan, *pasteboard);

    EXPECT_EQ(runProgram({"xclip", "-selection", xclipName(), "-o"}).exitCode, 1);
    EXPECT_EQ(readFromOutside("text/plain;charset=utf-8"), std::nullopt);
    EXPECT_EQ(targetsFromOutside(), (std::vector<std::string>{"TARGETS", "MULTIPLE", "TIMESTAMP"}));
    EXPECT_TRUE(ClipboardSnapshotter::isEmpty(*pasteboard));
    auto other = makePasteboard();
    EXPECT_TRUE(ClipboardSnapshotter::isEmpty(*other));
    EXPECT_EQ(ClipboardSnapshotter::determineRestorePlan(*other, true),
              ClipboardRestorePlan(restore_plan::ClearIfEmpty{}));
}

// ---- The change count -----------------------------------------------------------------------

TEST_P(X11PasteboardTest, TheChangeCountMovesOnceForEachWriteAndEachChangeOfOwner) {
    auto pasteboard = makePasteboard();
    const std::int64_t start = pasteboard->changeCount();
    NewPasteboardItem item;
    item.setString("ours", "text/plain;charset=utf-8");

    ASSERT_TRUE(pasteboard->write({item}));
    EXPECT_EQ(pasteboard->changeCount(), start + 1);
    pasteboard->clearForCurrentHost();
    EXPECT_EQ(pasteboard->changeCount(), start + 2);
    // Clear and write: two.
    const auto written = ClipboardSnapshotter::writeCurrentHostOnlyString("dictated", *pasteboard);
    EXPECT_EQ(written, start + 4);
    EXPECT_EQ(settledCount(*pasteboard), start + 4);

    // Another program takes over: one, and it is seen as such.
    const TempFile file(pasteboardData("someone else's"));
    auto xclip = xclipServing("UTF8_STRING", file);
    EXPECT_TRUE(waitUntil([&] { return pasteboard->changeCount() != start + 4; }));
    EXPECT_EQ(settledCount(*pasteboard), start + 5);
    EXPECT_THAT(typesOf(*pasteboard), ElementsAre("UTF8_STRING"));
    EXPECT_EQ(dataOf(*pasteboard, "UTF8_STRING"), pasteboardData("someone else's"));
    // Reading changes nothing.
    EXPECT_EQ(settledCount(*pasteboard), start + 5);

    // The owner goes away (nobody owns it then): one.
    xclip->kill();
    EXPECT_TRUE(waitUntil([&] { return pasteboard->changeCount() != start + 5; }));
    EXPECT_EQ(settledCount(*pasteboard), start + 6);
    EXPECT_TRUE(ClipboardSnapshotter::isEmpty(*pasteboard));

    // A program with several targets: one.
    ForeignOwner owner(atomName(), severalTargets());
    EXPECT_TRUE(waitUntil([&] { return pasteboard->changeCount() != start + 6; }));
    EXPECT_EQ(settledCount(*pasteboard), start + 7);
    // And ours again: one, ours once more.
    ASSERT_TRUE(pasteboard->write({item}));
    EXPECT_EQ(pasteboard->changeCount(), start + 8);
    EXPECT_EQ(owner.nextReport(), "lost");
    EXPECT_EQ(settledCount(*pasteboard), start + 8);
    EXPECT_EQ(dataOf(*pasteboard, "UTF8_STRING"), pasteboardData("ours"));
}

TEST_P(X11PasteboardTest, AnotherProgramWritingAfterUsIsSeenByTheCountAndTheContents) {
    auto pasteboard = makePasteboard();
    const auto written = ClipboardSnapshotter::writeCurrentHostOnlyString("口述", *pasteboard);
    ASSERT_TRUE(written);
    ForeignOwner owner(atomName(), {{"text/html", pasteboardData("<p>theirs</p>")}});
    EXPECT_TRUE(waitUntil([&] { return pasteboard->changeCount() != *written; }));
    EXPECT_THAT(typesOf(*pasteboard), ElementsAre("text/html"));
    EXPECT_EQ(dataOf(*pasteboard, "text/html"), pasteboardData("<p>theirs</p>"));
    EXPECT_FALSE(ClipboardSnapshotter::containsExcludedTypes(*pasteboard));
}

TEST_P(X11PasteboardTest, AnItemKeptAcrossAChangeOfOwnerGivesNothing) {
    auto pasteboard = makePasteboard();
    std::vector<std::unique_ptr<PasteboardItem>> items;
    std::int64_t seen = 0;
    {
        ForeignOwner first(atomName(), {{"text/html", pasteboardData("<p>first</p>")}});
        items = std::move(*pasteboard->items());
        seen = pasteboard->changeCount();
    }
    ForeignOwner second(atomName(), {{"text/html", pasteboardData("<p>second</p>")}});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(waitUntil([&] { return pasteboard->changeCount() != seen; }));
    // Bytes of the second owner would not belong with the first owner's types.
    EXPECT_EQ(items.front()->dataForType("text/html"), std::nullopt);
}

// ---- Going away -----------------------------------------------------------------------------

TEST_P(X11PasteboardTest, DestroyingThePasteboardWhileServingNeitherCrashesNorHangs) {
    auto pasteboard = makePasteboard();
    NewPasteboardItem item;
    item.setData(randomBytes(4 * MiB, 3), "image/png");
    ASSERT_TRUE(pasteboard->write({item}));
    ChildProcess reader({"xclip", "-selection", xclipName(), "-o", "-t", "image/png"});
    ASSERT_TRUE(waitUntil([&] { return pasteboard->runningTransfers() > 0; }));
    pasteboard.reset();
    // The selection went with us; the reader (which may wait forever for the rest) is killed.
    EXPECT_TRUE(waitUntil([&] { return x11_test::selectionOwner(atomName()) == 0; }));
}

TEST_P(X11PasteboardTest, ItemsOutliveThePasteboard) {
    auto pasteboard = makePasteboard();
    NewPasteboardItem item;
    item.setString("kept", "text/plain;charset=utf-8");
    ASSERT_TRUE(pasteboard->write({item}));
    auto items = std::move(*pasteboard->items());
    pasteboard.reset();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items.front()->dataForType("text/plain;charset=utf-8"), pasteboardData("kept"));
}

// ---- The two selections ---------------------------------------------------------------------

TEST(X11Selections, ClipboardAndPrimaryAreSeparate) {
    X11Pasteboard clipboard(X11Selection::clipboard);
    X11Pasteboard primary(X11Selection::primary);
    ASSERT_TRUE(ClipboardSnapshotter::writeCurrentHostOnlyString("クリップボード", clipboard));
    const std::int64_t clipboardCount = clipboard.changeCount();
    ASSERT_TRUE(ClipboardSnapshotter::writeCurrentHostOnlyString("プライマリ", primary));
    EXPECT_EQ(runProgram({"xclip", "-selection", "clipboard", "-o"}).output, "クリップボード");
    EXPECT_EQ(runProgram({"xclip", "-selection", "primary", "-o"}).output, "プライマリ");
    EXPECT_EQ(clipboard.changeCount(), clipboardCount);
    EXPECT_EQ(dataOf(clipboard, "UTF8_STRING"), pasteboardData("クリップボード"));
}

}  // namespace
}  // namespace nupo
