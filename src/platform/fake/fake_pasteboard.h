#pragma once
// A pasteboard held in memory. Test code plays "another program" through setItems/setString
// (at once) or scheduleForeignWrite (at an instant of an executor); the clipboard logic goes
// through the Pasteboard port. Every clear and write, ours or foreign, is recorded in order.
//
// Single-threaded: used on the executor of the code under test.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/async/executor.h"
#include "core/clipboard/pasteboard.h"
#include "core/model/instant.h"

namespace nupo::fake {

// One offered type. Absent data: the owner lists the type but cannot produce its bytes.
struct FakePasteboardEntry {
    std::string type;
    std::optional<PasteboardData> data;
    bool operator==(const FakePasteboardEntry&) const = default;
};
using FakePasteboardItem = std::vector<FakePasteboardEntry>;

namespace pasteboard_record {

// clearForCurrentHost() through the port.
struct Cleared {
    std::int64_t changeCount = 0;  // after the clear
    std::optional<Instant> at;     // when a clock is attached
    bool operator==(const Cleared&) const = default;
};

// write() through the port, successful or not.
struct Written {
    std::vector<NewPasteboardItem> items;
    bool succeeded = true;
    std::int64_t changeCount = 0;  // after the write (unchanged when it failed)
    std::optional<Instant> at;
    bool operator==(const Written&) const = default;
};

// Another program wrote (setItems, setString or a scheduled write).
struct ForeignWrite {
    std::vector<FakePasteboardItem> items;
    std::int64_t changeCount = 0;
    std::optional<Instant> at;
    bool operator==(const ForeignWrite&) const = default;
};

}  // namespace pasteboard_record

using PasteboardRecord =
    std::variant<pasteboard_record::Cleared, pasteboard_record::Written, pasteboard_record::ForeignWrite>;

class FakePasteboard final : public Pasteboard {
public:
    static constexpr std::string_view defaultPlainTextType = "text/plain;charset=utf-8";

    using Entry = FakePasteboardEntry;
    using Item = FakePasteboardItem;

    explicit FakePasteboard(std::string plainTextType = std::string(defaultPlainTextType));

    // Records carry the time of this clock from now on.
    void attachClock(const Executor& clock) { clock_ = &clock; }

    // ---- Another program writes ---------------------------------------------------------------
    // Replaces the contents (shared beyond this machine) and moves the change count.
    void setItems(std::vector<Item> items);
    // One item holding the text under the plain-text type.
    void setString(std::string_view text);
    // The same, when `executor`'s clock reaches `at` (at once when it has passed): a timer of
    // `executor`, so it comes before what is scheduled later for the same instant. The
    // pasteboard must outlive the timer.
    void scheduleForeignWrite(Executor& executor, Instant at, std::vector<Item> items);
    void scheduleForeignString(Executor& executor, Instant at, std::string text);
    // From now until the next write the pasteboard answers without an item list.
    void setReportsNoItemList();
    // While set, write() fails and leaves the contents alone.
    void setWritesFail(bool fail) { writesFail_ = fail; }

    // ---- Inspection ----------------------------------------------------------------------------
    const std::vector<Item>& currentItems() const { return items_; }
    bool reportsNoItemList() const { return noItemList_; }
    // Whether the contents were written after a clear for this host.
    bool isCurrentHostOnly() const { return currentHostOnly_; }
    // The plain text of the first item that offers it with data.
    std::optional<std::string> string() const;
    // Every successful write through the port, in order.
    const std::vector<std::vector<NewPasteboardItem>>& writeLog() const { return writeLog_; }
    std::size_t clearCount() const { return clearCount_; }

    // Every clear and write, through the port or foreign, in order.
    const std::vector<PasteboardRecord>& records() const { return records_; }
    // How many clears and writes came through the port (what the code under test did).
    std::size_t portOperations() const;

    // ---- Pasteboard ----------------------------------------------------------------------------
    std::optional<std::vector<std::unique_ptr<PasteboardItem>>> items() const override;
    void clearForCurrentHost() override;
    bool write(const std::vector<NewPasteboardItem>& items) override;
    std::int64_t changeCount() const override { return changeCount_; }
    std::string plainTextType() const override { return plainTextType_; }

private:
    std::optional<Instant> now() const;

    std::string plainTextType_;
    const Executor* clock_ = nullptr;
    std::vector<Item> items_;
    bool noItemList_ = false;
    bool currentHostOnly_ = false;
    bool writesFail_ = false;
    std::int64_t changeCount_ = 0;
    std::size_t clearCount_ = 0;
    std::vector<std::vector<NewPasteboardItem>> writeLog_;
    std::vector<PasteboardRecord> records_;
};

}  // namespace nupo::fake
