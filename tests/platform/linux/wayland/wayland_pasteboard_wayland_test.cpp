#include "platform/linux/wayland/wayland_pasteboard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/clipboard/clipboard_snapshotter.h"
#include "platform/linux/wayland/support/wayland_clients.h"

namespace nupo {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using wayland_test::Client;
using wayland_test::distinctPastedTypes;
using wayland_test::pasted;
using wayland_test::pastedTypes;
using wayland_test::run;

std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (auto& byte : bytes) byte = static_cast<char>(generator());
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

std::optional<std::string> dataOf(const Pasteboard& pasteboard, std::string_view type) {
    const auto items = pasteboard.items();
    if (!items || items->empty()) return std::nullopt;
    auto bytes = items->front()->dataForType(type);
    if (!bytes) return std::nullopt;
    return text(*bytes);
}

NewPasteboardItem itemOf(const std::vector<std::pair<std::string, std::string>>& entries) {
    NewPasteboardItem item;
    for (const auto& [type, bytes] : entries) item.setString(bytes, type);
    return item;
}

// wl-copy holding the selection, checked to have taken it.
std::unique_ptr<Client> copyWithWlCopy(const Pasteboard& watcher, const std::string& bytes,
                                       const std::string& type, bool primary = false) {
    const std::int64_t before = watcher.changeCount();
    auto client = wayland_test::holdWithWlCopy(watcher, bytes, type, primary);
    EXPECT_NE(watcher.changeCount(), before) << "wl-copy did not take the selection";
    return client;
}

class WaylandPasteboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("WAYLAND_DISPLAY")) GTEST_SKIP() << "needs scripts/wayland-session";
        ASSERT_EQ(run({"wl-copy", "--clear"}).exitCode, 0);
        pasteboard = std::make_unique<WaylandPasteboard>(WaylandSelection::clipboard);
    }

    std::unique_ptr<WaylandPasteboard> pasteboard;
};

TEST_F(WaylandPasteboardTest, ReadsEveryTypeOfAnotherClientInItsOrderByteForByte) {
    const std::string binary = randomBytes(300000, 1);
    auto copier = copyWithWlCopy(*pasteboard, binary, "application/x-nupo-test");
    EXPECT_THAT(typesOf(*pasteboard), ElementsAre("application/x-nupo-test"));
    EXPECT_EQ(dataOf(*pasteboard, "application/x-nupo-test"), binary);
    EXPECT_EQ(dataOf(*pasteboard, "image/png"), std::nullopt);

    // Text: wl-copy offers it under several types, all of which we list as it does.
    copier = copyWithWlCopy(*pasteboard, "日本語のテキスト", "text/plain;charset=utf-8");
    const std::vector<std::string> listed = distinctPastedTypes();
    ASSERT_GT(listed.size(), 1u);
    EXPECT_THAT(typesOf(*pasteboard), ElementsAreArray(listed));
    for (const std::string& type : listed) EXPECT_EQ(dataOf(*pasteboard, type), "日本語のテキスト") << type;
}

TEST_F(WaylandPasteboardTest, NoSelectionReadsAsEmpty) {
    const auto items = pasteboard->items();
    ASSERT_TRUE(items.has_value());
    EXPECT_TRUE(items->empty());
    EXPECT_TRUE(ClipboardSnapshotter::isEmpty(*pasteboard));
}

TEST_F(WaylandPasteboardTest, AHolderThatDoesNotAnswerGivesNothingWithinTheTimeoutAndIsNotTakenForEmpty) {
    auto holder = copyWithWlCopy(*pasteboard, "held by a stopped program", "text/plain;charset=utf-8");
    holder->signal(SIGSTOP);

    const auto start = std::chrono::steady_clock::now();
    const auto items = pasteboard->items();
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1u);
    EXPECT_GT(items->front()->types().size(), 1u);
    EXPECT_EQ(items->front()->dataForType("text/plain;charset=utf-8"), std::nullopt);
    EXPECT_FALSE(ClipboardSnapshotter::isEmpty(*pasteboard));
    EXPECT_EQ(ClipboardSnapshotter::determineRestorePlan(*pasteboard, true),
              ClipboardRestorePlan(restore_plan::CannotRestore{}));
    // One silence is waited out once, not once per type or question.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);

    // A new holder is read as usual.
    holder->kill();
    auto next = copyWithWlCopy(*pasteboard, "awake", "text/plain;charset=utf-8");
    EXPECT_EQ(dataOf(*pasteboard, "text/plain;charset=utf-8"), "awake");
}

TEST_F(WaylandPasteboardTest, DictatedTextReadsRightInOtherClientsAndIsMarkedForClipboardManagers) {
    const auto count = ClipboardSnapshotter::writeCurrentHostOnlyString("音声入力のテキスト", *pasteboard);
    ASSERT_TRUE(count.has_value());
    EXPECT_EQ(pasted("text/plain;charset=utf-8"), "音声入力のテキスト");
    EXPECT_EQ(pasted("text/plain"), "音声入力のテキスト");
    EXPECT_EQ(pasted("UTF8_STRING"), "音声入力のテキスト");
    EXPECT_EQ(pasted("x-kde-passwordManagerHint"), "secret");
    // What we serve is what we say we hold.
    EXPECT_THAT(pastedTypes(), ElementsAreArray(typesOf(*pasteboard)));
    EXPECT_EQ(pasteboard->changeCount(), *count);
}

TEST_F(WaylandPasteboardTest, ARestoredSnapshotGivesBackEveryTypeByteForByte) {
    // Another client (a connection of its own) holds several types, one of them large.
    const std::vector<std::pair<std::string, std::string>> original = {
        {"text/html", "<b>太字</b>"},
        {"text/plain;charset=utf-8", "太字"},
        {"image/png", randomBytes(2 << 20, 2)},
        {"application/x-empty", ""},
    };
    auto other = std::make_unique<WaylandPasteboard>(WaylandSelection::clipboard);
    ASSERT_TRUE(other->write({itemOf(original)}));

    const auto plan = ClipboardSnapshotter::determineRestorePlan(*pasteboard, true);
    const auto* restore = std::get_if<restore_plan::Restore>(&plan);
    ASSERT_NE(restore, nullptr);
    ASSERT_EQ(restore->snapshot.items.size(), 1u);
    // Served as given: a saved item already names its text types.
    std::vector<std::string> savedTypes;
    for (const auto& [type, data] : restore->snapshot.items.front()) savedTypes.push_back(type);
    EXPECT_THAT(savedTypes, ElementsAre("text/html", "text/plain;charset=utf-8", "text/plain", "UTF8_STRING",
                                        "TEXT", "STRING", "image/png", "application/x-empty"));

    ASSERT_TRUE(ClipboardSnapshotter::writeCurrentHostOnlyString("貼り付け", *pasteboard).has_value());
    EXPECT_EQ(pasted("text/plain;charset=utf-8"), "貼り付け");
    other.reset();  // the original holder is gone: only the snapshot has its contents

    ClipboardSnapshotter::applyRestorePlan(plan, *pasteboard);
    EXPECT_THAT(pastedTypes(), ElementsAreArray(savedTypes));
    for (const auto& [type, bytes] : original) EXPECT_EQ(pasted(type), bytes) << type;
    EXPECT_FALSE(ClipboardSnapshotter::containsExcludedTypes(*pasteboard));
}

TEST_F(WaylandPasteboardTest, AnEmptyClipboardReadsEmptyAgainAfterThePaste) {
    const auto plan = ClipboardSnapshotter::determineRestorePlan(*pasteboard, true);
    ASSERT_TRUE(std::holds_alternative<restore_plan::ClearIfEmpty>(plan));
    ASSERT_TRUE(ClipboardSnapshotter::writeCurrentHostOnlyString("一時的", *pasteboard).has_value());
    ClipboardSnapshotter::applyRestorePlan(plan, *pasteboard);
    EXPECT_THAT(pastedTypes(), ElementsAre());
    EXPECT_EQ(pasted("text/plain;charset=utf-8"), std::nullopt);
    EXPECT_TRUE(ClipboardSnapshotter::isEmpty(*pasteboard));
}

TEST_F(WaylandPasteboardTest, TheChangeCountMovesOnceForEachWriteAndEachCopyOfAnotherClient) {
    std::int64_t count = pasteboard->changeCount();
    EXPECT_EQ(pasteboard->changeCount(), count) << "reading moves nothing";
    ASSERT_TRUE(pasteboard->write({itemOf({{"text/plain;charset=utf-8", "一"}})}));
    EXPECT_EQ(pasteboard->changeCount(), ++count);
    pasteboard->clearForCurrentHost();
    EXPECT_EQ(pasteboard->changeCount(), ++count);
    ASSERT_EQ(run({"wl-copy", "二"}).exitCode, 0);
    EXPECT_TRUE(waitUntil([&] { return pasteboard->changeCount() == count + 1; }));
    ASSERT_EQ(run({"wl-copy", "--clear"}).exitCode, 0);
    EXPECT_TRUE(waitUntil([&] { return pasteboard->changeCount() == count + 2; }));
}

TEST_F(WaylandPasteboardTest, AnotherClientCopyingAfterUsIsSeenByTheCountAndTheContents) {
    ASSERT_TRUE(pasteboard->write({itemOf({{"text/plain;charset=utf-8", "ours"}})}));
    const std::int64_t ours = pasteboard->changeCount();
    auto copier = copyWithWlCopy(*pasteboard, "theirs", "text/plain;charset=utf-8");
    EXPECT_NE(pasteboard->changeCount(), ours);
    EXPECT_EQ(dataOf(*pasteboard, "text/plain;charset=utf-8"), "theirs");
    EXPECT_EQ(pasted("text/plain;charset=utf-8"), "theirs");
}

TEST_F(WaylandPasteboardTest, AnItemKeptAcrossAChangeOfSelectionGivesNothing) {
    auto first = copyWithWlCopy(*pasteboard, "first", "text/plain;charset=utf-8");
    const auto items = pasteboard->items();
    ASSERT_TRUE(items && items->size() == 1);
    auto second = copyWithWlCopy(*pasteboard, "second", "text/plain;charset=utf-8");
    EXPECT_EQ(items->front()->dataForType("text/plain;charset=utf-8"), std::nullopt);
}

TEST_F(WaylandPasteboardTest, ServesManyReadersAndStopsWithTheDestructorWhileOneIsReading) {
    const std::string large = randomBytes(4 << 20, 3);
    ASSERT_TRUE(pasteboard->write({itemOf({{"application/x-large", large}})}));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(pasted("application/x-large"), large);
    // A reader that never reads keeps its transfer open until we go.
    Client stalled({"sh", "-c", "wl-paste --type application/x-large | sleep 30"});
    EXPECT_TRUE(waitUntil([&] { return pasteboard->runningTransfers() == 1; }));
    const auto started = std::chrono::steady_clock::now();
    pasteboard.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

TEST_F(WaylandPasteboardTest, ItemsOutliveThePasteboard) {
    auto copier = copyWithWlCopy(*pasteboard, "kept", "text/plain;charset=utf-8");
    auto items = pasteboard->items();
    ASSERT_TRUE(items && items->size() == 1);
    pasteboard.reset();
    EXPECT_EQ(items->front()->dataForType("text/plain;charset=utf-8"), std::nullopt);
    EXPECT_FALSE(items->front()->types().empty());
}

// A native Wayland terminal (foot) pasting our dictated text, the user's clipboard put back.
TEST_F(WaylandPasteboardTest, ATerminalPastesTheDictatedTextAndTheUsersClipboardComesBack) {
    const std::string users = "ユーザーのクリップボード";
    auto copier = copyWithWlCopy(*pasteboard, users, "text/plain;charset=utf-8");
    const std::vector<std::string> usersTypes = distinctPastedTypes();
    const auto plan = ClipboardSnapshotter::determineRestorePlan(*pasteboard, true);
    ASSERT_TRUE(std::holds_alternative<restore_plan::Restore>(plan));

    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("nupo-wayland-paste-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path typed = folder / "typed.txt";
    Client terminal({"foot", "--app-id", "nupo-paste-target", "sh", "-c", "cat > \"$0\"", typed.string()});
    ASSERT_TRUE(waitUntil(
        [] {
            return run({"sh", "-c", "swaymsg -t get_tree | grep -q nupo-paste-target"}).exitCode == 0;
        },
        10s))
        << "foot did not open";
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(typed); }));

    ASSERT_TRUE(
        ClipboardSnapshotter::writeCurrentHostOnlyString("音声で入力した文", *pasteboard).has_value());
    // foot pastes the clipboard with Ctrl+Shift+V.
    ASSERT_EQ(
        run({"wtype", "-M", "ctrl", "-M", "shift", "-k", "v", "-m", "shift", "-m", "ctrl", "-k", "Return"})
            .exitCode,
        0);
    auto contents = [&] {
        std::ifstream file(typed, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    EXPECT_TRUE(waitUntil([&] { return contents() == "音声で入力した文\n"; })) << contents();

    ClipboardSnapshotter::applyRestorePlan(plan, *pasteboard);
    copier.reset();
    EXPECT_THAT(pastedTypes(), ElementsAreArray(usersTypes));
    for (const std::string& type : usersTypes) EXPECT_EQ(pasted(type), users) << type;
    terminal.kill();
    std::filesystem::remove_all(folder);
}

TEST(WaylandSelections, ClipboardAndPrimaryAreSeparate) {
    if (!std::getenv("WAYLAND_DISPLAY")) GTEST_SKIP() << "needs scripts/wayland-session";
    WaylandPasteboard clipboard(WaylandSelection::clipboard);
    WaylandPasteboard primary(WaylandSelection::primary);
    ASSERT_TRUE(clipboard.write({itemOf({{"text/plain;charset=utf-8", "clipboard"}})}));
    ASSERT_TRUE(primary.write({itemOf({{"text/plain;charset=utf-8", "primary"}})}));
    EXPECT_EQ(pasted("text/plain;charset=utf-8"), "clipboard");
    EXPECT_EQ(pasted("text/plain;charset=utf-8", true), "primary");
    auto copier = copyWithWlCopy(primary, "selected", "text/plain;charset=utf-8", true);
    EXPECT_EQ(dataOf(primary, "text/plain;charset=utf-8"), "selected");
    EXPECT_EQ(dataOf(clipboard, "text/plain;charset=utf-8"), "clipboard");
}

TEST(WaylandPasteboardConnection, NoDisplayIsAClearError) {
    WaylandPasteboardOptions options;
    options.displayName = "nupo-no-such-display";
    EXPECT_THROW(WaylandPasteboard(WaylandSelection::clipboard, options), std::runtime_error);
}

}  // namespace
}  // namespace nupo
