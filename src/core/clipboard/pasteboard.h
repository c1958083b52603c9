#pragma once
// The system clipboard as the clipboard logic sees it: an ordered list of items, each offering
// its data under several types, and a counter that moves whenever anyone writes.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nupo {

using PasteboardData = std::vector<std::uint8_t>;

PasteboardData pasteboardData(std::string_view bytes);

// One item as currently offered by the pasteboard.
class PasteboardItem {
public:
    virtual ~PasteboardItem() = default;
    // Type identifiers in the order the owner offers them (possibly none).
    virtual std::vector<std::string> types() const = 0;
    // The bytes for one type, or nullopt when they cannot be produced.
    virtual std::optional<PasteboardData> dataForType(std::string_view type) const = 0;
};

// An item to be written: (type, data) pairs in order.
struct NewPasteboardItem {
    std::vector<std::pair<std::string, PasteboardData>> entries;

    void setData(PasteboardData data, std::string type);
    // Text is written as its UTF-8 bytes.
    void setString(std::string_view text, std::string type);

    bool operator==(const NewPasteboardItem&) const = default;
};

class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    // The current items in order, or nullopt when the pasteboard reports no item list.
    virtual std::optional<std::vector<std::unique_ptr<PasteboardItem>>> items() const = 0;
    // Empties the pasteboard and marks what is written next as not to be shared beyond this
    // machine (no clipboard sync to other devices). Moves the change count.
    virtual void clearForCurrentHost() = 0;
    // Writes new items; true on success. Moves the change count.
    virtual bool write(const std::vector<NewPasteboardItem>& items) = 0;
    virtual std::int64_t changeCount() const = 0;
    // The type under which plain UTF-8 text is offered on this platform.
    virtual std::string plainTextType() const = 0;
};

}  // namespace nupo
