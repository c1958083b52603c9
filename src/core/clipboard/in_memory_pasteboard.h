#pragma once
// A pasteboard held in memory, for tests and the fake platform. Test code plays "another
// program" through setItems/setString; the clipboard logic goes through the Pasteboard port.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clipboard/pasteboard.h"

namespace nupo {

class InMemoryPasteboard final : public Pasteboard {
public:
    static constexpr std::string_view defaultPlainTextType = "text/plain;charset=utf-8";

    // One offered type. Absent data: the owner lists the type but cannot produce its bytes.
    struct Entry {
        std::string type;
        std::optional<PasteboardData> data;
        bool operator==(const Entry&) const = default;
    };
    using Item = std::vector<Entry>;

    explicit InMemoryPasteboard(std::string plainTextType = std::string(defaultPlainTextType));

    // ---- Another program writes ---------------------------------------------------------------
    // Replaces the contents (shared beyond this machine) and moves the change count.
    void setItems(std::vector<Item> items);
    // One item holding the text under the plain-text type.
    void setString(std::string_view text);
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

    // ---- Pasteboard ----------------------------------------------------------------------------
    std::optional<std::vector<std::unique_ptr<PasteboardItem>>> items() const override;
    void clearForCurrentHost() override;
    bool write(const std::vector<NewPasteboardItem>& items) override;
    std::int64_t changeCount() const override { return changeCount_; }
    std::string plainTextType() const override { return plainTextType_; }

private:
    std::string plainTextType_;
    std::vector<Item> items_;
    bool noItemList_ = false;
    bool currentHostOnly_ = false;
    bool writesFail_ = false;
    std::int64_t changeCount_ = 0;
    std::size_t clearCount_ = 0;
    std::vector<std::vector<NewPasteboardItem>> writeLog_;
};

}  // namespace nupo
