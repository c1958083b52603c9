#include "platform/fake/fake_pasteboard.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/async/manual_executor.h"

namespace nupo::fake {
namespace {

using namespace std::chrono_literals;
using Entry = FakePasteboard::Entry;
using Item = FakePasteboard::Item;

TEST(FakePasteboardTest, ItemsReportTypesInOrderAndScriptedFailures) {
    FakePasteboard pasteboard("UTF8_STRING");
    EXPECT_EQ(pasteboard.plainTextType(), "UTF8_STRING");
    pasteboard.setItems({Item{Entry{"b", pasteboardData("2")}, Entry{"a", std::nullopt}}});
    const auto items = pasteboard.items();
    ASSERT_TRUE(items.has_value());
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ((*items)[0]->types(), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ((*items)[0]->dataForType("b"), pasteboardData("2"));
    EXPECT_EQ((*items)[0]->dataForType("a"), std::nullopt);
    EXPECT_EQ((*items)[0]->dataForType("c"), std::nullopt);
    EXPECT_FALSE(pasteboard.isCurrentHostOnly());
}

TEST(FakePasteboardTest, ScheduledForeignWriteHappensAtItsInstantBeforeLaterTimersOfThatInstant) {
    ManualExecutor executor;
    FakePasteboard pasteboard;
    pasteboard.attachClock(executor);
    const Instant start = executor.now();
    pasteboard.setString("before");
    pasteboard.scheduleForeignString(executor, start + 50ms, "foreign");
    std::optional<std::string> seenByLaterTimer;
    executor.postAfter(50ms, [&] { seenByLaterTimer = pasteboard.string(); });

    executor.advance(49ms);
    EXPECT_EQ(pasteboard.string(), "before");
    executor.advance(1ms);
    EXPECT_EQ(pasteboard.string(), "foreign");
    EXPECT_EQ(seenByLaterTimer, "foreign");
    EXPECT_FALSE(pasteboard.isCurrentHostOnly());

    // An instant already past is written at once.
    pasteboard.scheduleForeignString(executor, start, "late");
    executor.runUntilIdle();
    EXPECT_EQ(pasteboard.string(), "late");
}

TEST(FakePasteboardTest, RecordsEveryClearAndWriteWithChangeCountAndTime) {
    ManualExecutor executor;
    FakePasteboard pasteboard;
    pasteboard.setString("untimed");
    pasteboard.attachClock(executor);
    const Instant start = executor.now();

    NewPasteboardItem item;
    item.setString("ours", pasteboard.plainTextType());
    executor.advance(5ms);
    pasteboard.clearForCurrentHost();
    ASSERT_TRUE(pasteboard.write({item}));
    pasteboard.setWritesFail(true);
    EXPECT_FALSE(pasteboard.write({item}));

    const std::vector<PasteboardRecord> expected = {
        pasteboard_record::ForeignWrite{
            {Item{Entry{pasteboard.plainTextType(), pasteboardData("untimed")}}}, 1, std::nullopt},
        pasteboard_record::Cleared{2, start + 5ms},
        pasteboard_record::Written{{item}, true, 3, start + 5ms},
        pasteboard_record::Written{{item}, false, 3, start + 5ms},
    };
    EXPECT_EQ(pasteboard.records(), expected);
    EXPECT_EQ(pasteboard.portOperations(), 3u);
    EXPECT_EQ(pasteboard.writeLog().size(), 1u);
    EXPECT_EQ(pasteboard.clearCount(), 1u);
    EXPECT_EQ(pasteboard.string(), "ours");  // the failed write left the contents alone
}

}  // namespace
}  // namespace nupo::fake
