// Another program writes the clipboard at some instant around one or two dictated pastes. Whatever
// the instant, the other writer's contents are the last word: our restore never overwrites them,
// and the keystroke never pastes them in place of the dictation.

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/paste/paste_fixture.h"

namespace nupo::paste_test {
namespace {

using Entry = fake::FakePasteboard::Entry;
using Item = fake::FakePasteboard::Item;

using std::chrono::milliseconds;
namespace pasteboard_record = fake::pasteboard_record;
using fake::PasteboardRecord;

struct RaceRow {
    milliseconds foreignAt;                 // relative to the start of the first paste
    std::optional<milliseconds> secondAt;   // a second dictation, relative likewise
    std::optional<milliseconds> heldUntil;  // Shift held from the start until then
    PasteResult first;
    std::optional<PasteResult> second;
    std::vector<std::string> pasted;  // the clipboard at each key-down
    std::string clipboardAtEnd;
};

constexpr auto pasted = PasteResult::pasted;
constexpr auto changed = PasteResult::skippedClipboardChanged;
const std::vector<std::string> firstOnly = {"first"};
const std::vector<std::string> both = {"first", "second"};
const std::vector<std::string> none = {};

std::vector<RaceRow> raceTable() {
    using ms = milliseconds;
    std::vector<RaceRow> rows;
    // One paste: write at 0, key-down at 8, key-up at 12, restore due at 1212 ms. The foreign
    // write is scheduled first, so at an instant shared with one of ours it comes first.
    for (int at = -100; at <= 1500; at += 50) {
        // Only 0 itself lies on the grid within the settle delay, and it comes before the paste.
        rows.push_back({ms(at), std::nullopt, std::nullopt, pasted, std::nullopt, firstOnly, "foreign"});
    }
    const std::vector<RaceRow> boundaries = {
        {ms(1), std::nullopt, std::nullopt, changed, std::nullopt, none, "foreign"},
        {ms(4), std::nullopt, std::nullopt, changed, std::nullopt, none, "foreign"},
        {ms(8), std::nullopt, std::nullopt, changed, std::nullopt, none, "foreign"},  // with the settle end
        {ms(9), std::nullopt, std::nullopt, pasted, std::nullopt, firstOnly,
         "foreign"},  // during the key hold
        {ms(12), std::nullopt, std::nullopt, pasted, std::nullopt, firstOnly, "foreign"},
        {ms(1211), std::nullopt, std::nullopt, pasted, std::nullopt, firstOnly, "foreign"},
        {ms(1212), std::nullopt, std::nullopt, pasted, std::nullopt, firstOnly,
         "foreign"},  // with the restore
        {ms(1213), std::nullopt, std::nullopt, pasted, std::nullopt, firstOnly, "foreign"},
        // Shift held until 300 ms: the keystroke waits, polling every 10 ms, until 308 ms.
        {ms(150), std::nullopt, ms(300), changed, std::nullopt, none, "foreign"},
        {ms(300), std::nullopt, ms(300), changed, std::nullopt, none, "foreign"},
        {ms(308), std::nullopt, ms(300), changed, std::nullopt, none, "foreign"},
        {ms(309), std::nullopt, ms(300), pasted, std::nullopt, firstOnly, "foreign"},
        {ms(1000), std::nullopt, ms(300), pasted, std::nullopt, firstOnly, "foreign"},
        {ms(1510), std::nullopt, ms(300), pasted, std::nullopt, firstOnly, "foreign"},  // restore at 1512
        // A second dictation before the first restore, which it takes over (restore at s+1212).
        {ms(-50), ms(100), std::nullopt, pasted, pasted, both, "foreign"},
        {ms(50), ms(100), std::nullopt, pasted, pasted, both, "foreign"},
        {ms(100), ms(100), std::nullopt, pasted, pasted, both, "foreign"},
        {ms(104), ms(100), std::nullopt, pasted, changed, firstOnly, "foreign"},
        {ms(110), ms(100), std::nullopt, pasted, pasted, both, "foreign"},
        {ms(1150), ms(100), std::nullopt, pasted, pasted, both, "foreign"},
        {ms(1250), ms(100), std::nullopt, pasted, pasted, both, "foreign"},  // after the first's old due time
        {ms(1350), ms(100), std::nullopt, pasted, pasted, both, "foreign"},
        {ms(-50), ms(600), std::nullopt, pasted, pasted, both, "foreign"},
        {ms(550), ms(600), std::nullopt, pasted, pasted, both, "foreign"},
        {ms(604), ms(600), std::nullopt, pasted, changed, firstOnly, "foreign"},
        {ms(610), ms(600), std::nullopt, pasted, pasted, both, "foreign"},
        {ms(1500), ms(600), std::nullopt, pasted, pasted, both, "foreign"},
        {ms(1850), ms(600), std::nullopt, pasted, pasted, both, "foreign"},
        {ms(4), ms(600), std::nullopt, changed, pasted, {"second"}, "foreign"},
        {ms(-50), ms(1100), std::nullopt, pasted, pasted, both, "foreign"},
        {ms(1104), ms(1100), std::nullopt, pasted, changed, firstOnly, "foreign"},
        {ms(1250), ms(1100), std::nullopt, pasted, pasted, both, "foreign"},
        // A second dictation after the first restore.
        {ms(-50), ms(1300), std::nullopt, pasted, pasted, both, "foreign"},
        {ms(1250), ms(1300), std::nullopt, pasted, pasted, both, "foreign"},
        {ms(1304), ms(1300), std::nullopt, pasted, changed, firstOnly, "foreign"},
        {ms(1500), ms(1300), std::nullopt, pasted, pasted, both, "foreign"},
        // The second one waits for Shift (held until 900 ms); the foreign write comes meanwhile.
        {ms(850), ms(600), ms(900), pasted, changed, firstOnly, "foreign"},
    };
    rows.insert(rows.end(), boundaries.begin(), boundaries.end());
    return rows;
}

std::string describe(const RaceRow& row) {
    std::ostringstream out;
    out << "foreign write at " << row.foreignAt.count() << " ms";
    if (row.secondAt) out << ", second paste at " << row.secondAt->count() << " ms";
    if (row.heldUntil) out << ", Shift held until " << row.heldUntil->count() << " ms";
    return out.str();
}

std::vector<std::string> texts(const std::vector<std::optional<std::string>>& values) {
    std::vector<std::string> result;
    for (const auto& v : values) result.push_back(v.value_or("<none>"));
    return result;
}

bool isDictatedWrite(const pasteboard_record::Written& write) {
    for (const auto& item : write.items) {
        for (const auto& [type, data] : item.entries) {
            if (type == "org.nspasteboard.TransientType") return true;
        }
    }
    return false;
}

TEST(ClipboardRaceMatrix, AForeignWriteIsNeverOverwrittenNorPastedInsteadOfTheDictation) {
    using namespace std::chrono_literals;
    for (const RaceRow& row : raceTable()) {
        SCOPED_TRACE(describe(row));
        PasteSetup world;
        ManualExecutor& executor = world.executor;
        const Instant t0 = world.start + 200ms;
        const std::optional<FocusContext> focus = world.expected();
        const std::vector<Item> foreignItems = {
            Item{Entry{world.clipboard.plainTextType(), pasteboardData("foreign")}}};

        // The foreign timer is set before any of ours: at a shared instant it runs first.
        world.clipboard.scheduleForeignWrite(executor, t0 + row.foreignAt, foreignItems);
        if (row.heldUntil) {
            world.keys.holdModifiers(t0 + (row.secondAt ? *row.secondAt : 0ms), modifier_flag::shift);
            world.keys.holdModifiers(t0 + *row.heldUntil, 0);
        }
        TaskHandle<PasteResult> first;
        TaskHandle<PasteResult> second;
        executor.postAfter(t0 - executor.now(), [&] { first = world.startPaste("first", true, focus); });
        if (row.secondAt) {
            executor.postAfter(t0 + *row.secondAt - executor.now(),
                               [&] { second = world.startPaste("second", true, focus); });
        }
        executor.advanceTo(t0 + 10s);

        ASSERT_TRUE(first.done());
        EXPECT_EQ(first.result(), row.first);
        if (row.second) {
            ASSERT_TRUE(second.done());
            EXPECT_EQ(second.result(), *row.second);
        }
        EXPECT_EQ(texts(world.pastedTexts), row.pasted);
        EXPECT_EQ(world.clipboard.string(), row.clipboardAtEnd);
        EXPECT_FALSE(world.controller->hasPendingRestore());

        // After the foreign write, we only ever wrote dictated text or the foreign contents back.
        const auto& records = world.clipboard.records();
        const auto foreign = std::find_if(records.begin(), records.end(), [&](const PasteboardRecord& r) {
            const auto* write = std::get_if<pasteboard_record::ForeignWrite>(&r);
            return write && write->items == foreignItems;
        });
        ASSERT_NE(foreign, records.end());
        for (auto it = foreign + 1; it != records.end(); ++it) {
            const auto* write = std::get_if<pasteboard_record::Written>(&*it);
            if (!write || isDictatedWrite(*write)) continue;
            ASSERT_EQ(write->items.size(), 1u);
            EXPECT_EQ(write->items[0].entries,
                      (std::vector<std::pair<std::string, PasteboardData>>{
                          {world.clipboard.plainTextType(), pasteboardData("foreign")}}));
        }
    }
}

}  // namespace
}  // namespace nupo::paste_test
