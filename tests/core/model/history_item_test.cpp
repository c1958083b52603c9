#include "core/model/history_item.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace nupo {
namespace {

using nlohmann::json;
using std::chrono::system_clock;
using namespace std::chrono_literals;

HistoryItem sampleItem() {
    return HistoryItem{*Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"),
                       system_clock::time_point(1'700'000'000s + 123456789ns),
                       "えーと今日は",
                       "今日は",
                       DictationMode::english,
                       true};
}

TEST(HistoryItemTest, RecordHasAllKeysInTheirForms) {
    json record = sampleItem().toRecord();
    EXPECT_EQ(record, json::parse(R"({
        "id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
        "timestamp": "2023-11-14T22:13:20.123456789Z",
        "rawText": "えーと今日は",
        "finalText": "今日は",
        "mode": "english",
        "wasPolished": true
    })"));
}

TEST(HistoryItemTest, RoundTripIsExact) {
    std::vector<HistoryItem> items = {sampleItem()};
    HistoryItem now{Uuid::random(), system_clock::now(), "", "", DictationMode::normal, false};
    items.push_back(now);
    HistoryItem early = sampleItem();
    early.timestamp = system_clock::time_point(-86'401s + 5ms);  // before the epoch
    items.push_back(early);
    for (const HistoryItem& item : items) {
        auto back = HistoryItem::fromRecord(item.toRecord());
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, item) << item.toRecord().dump();
        // Also through text, as a record would travel.
        EXPECT_EQ(HistoryItem::fromRecord(json::parse(item.toRecord().dump())), item);
    }
    EXPECT_EQ(early.toRecord()["timestamp"], "1969-12-30T23:59:59.005Z");
}

TEST(HistoryItemTest, MissingOptionalKeysTakeFreshValues) {
    auto before = system_clock::now();
    auto a = HistoryItem::fromRecord(json{{"rawText", "あ"}, {"finalText", "い"}});
    auto b = HistoryItem::fromRecord(
        json{{"rawText", "あ"}, {"finalText", "い"}, {"id", nullptr}, {"mode", nullptr}});
    auto after = system_clock::now();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->rawText, "あ");
    EXPECT_EQ(a->finalText, "い");
    EXPECT_EQ(a->mode, DictationMode::normal);
    EXPECT_FALSE(a->wasPolished);
    EXPECT_FALSE(a->id.isNil());
    EXPECT_NE(a->id, b->id);
    EXPECT_GE(a->timestamp, before);
    EXPECT_LE(a->timestamp, after);
}

TEST(HistoryItemTest, AcceptedTimestampForms) {
    struct Row {
        json value;
        system_clock::time_point expected;
    };
    const auto base = system_clock::time_point(1'700'000'000s);
    const std::vector<Row> rows = {
        {"2023-11-14T22:13:20Z", base},           {"2023-11-14t22:13:20z", base},
        {"2023-11-14T22:13:20.5Z", base + 500ms}, {"2023-11-15T07:13:20+09:00", base},
        {"2023-11-14T21:43:20-00:30", base},      {1'700'000'000, base},
        {1'700'000'000.25, base + 250ms},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value.dump());
        auto item =
            HistoryItem::fromRecord(json{{"rawText", ""}, {"finalText", ""}, {"timestamp", row.value}});
        ASSERT_TRUE(item);
        EXPECT_EQ(item->timestamp, row.expected);
    }
}

TEST(HistoryItemTest, MissingOrMistypedValuesFailTheRead) {
    const json good = sampleItem().toRecord();
    struct Row {
        const char* name;
        json record;
    };
    auto with = [&](const char* key, json value) {
        json record = good;
        record[key] = std::move(value);
        return record;
    };
    auto without = [&](const char* key) {
        json record = good;
        record.erase(key);
        return record;
    };
    const std::vector<Row> rows = {
        {"no finalText", without("finalText")},
        {"no rawText", without("rawText")},
        {"null finalText", with("finalText", nullptr)},
        {"numeric rawText", with("rawText", 3)},
        {"id not text", with("id", 5)},
        {"id malformed", with("id", "not-a-uuid")},
        {"unknown mode", with("mode", "Normal")},
        {"mode as number", with("mode", 0)},
        {"wasPolished as number", with("wasPolished", 1)},
        {"wasPolished as text", with("wasPolished", "true")},
        {"timestamp as bool", with("timestamp", true)},
        {"timestamp without zone", with("timestamp", "2023-11-14T22:13:20")},
        {"timestamp bad month", with("timestamp", "2023-13-14T22:13:20Z")},
        {"timestamp bad day", with("timestamp", "2023-02-29T22:13:20Z")},
        {"timestamp trailing text", with("timestamp", "2023-11-14T22:13:20Z ")},
        {"timestamp empty fraction", with("timestamp", "2023-11-14T22:13:20.Z")},
        {"timestamp out of clock range", with("timestamp", "9999-12-31T23:59:59Z")},
        {"timestamp huge number", with("timestamp", 1e300)},
        {"not an object", json::array({good})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(HistoryItem::fromRecord(row.record), std::nullopt);
    }
    EXPECT_TRUE(HistoryItem::fromRecord(with("extra", "ignored")));
}

}  // namespace
}  // namespace nupo
