#include "core/clipboard/in_memory_pasteboard.h"

#include <utility>

namespace nupo {

namespace {

class StoredItem final : public PasteboardItem {
public:
    explicit StoredItem(InMemoryPasteboard::Item entries) : entries_(std::move(entries)) {}

    std::vector<std::string> types() const override {
        std::vector<std::string> result;
        result.reserve(entries_.size());
        for (const auto& entry : entries_) {
            result.push_back(entry.type);
        }
        return result;
    }

    std::optional<PasteboardData> dataForType(std::string_view type) const override {
        for (const auto& entry : entries_) {
            if (entry.type == type) {
                return entry.data;
            }
        }
        return std::nullopt;
    }

private:
    InMemoryPasteboard::Item entries_;
};

}  // namespace

InMemoryPasteboard::InMemoryPasteboard(std::string plainTextType)
    : plainTextType_(std::move(plainTextType)) {}

void InMemoryPasteboard::setItems(std::vector<Item> items) {
    items_ = std::move(items);
    noItemList_ = false;
    currentHostOnly_ = false;
    ++changeCount_;
}

void InMemoryPasteboard::setString(std::string_view text) {
    setItems({Item{Entry{plainTextType_, pasteboardData(text)}}});
}

void InMemoryPasteboard::setReportsNoItemList() {
    items_.clear();
    noItemList_ = true;
}

std::optional<std::string> InMemoryPasteboard::string() const {
    for (const auto& item : items_) {
        for (const auto& entry : item) {
            if (entry.type == plainTextType_ && entry.data) {
                return std::string(entry.data->begin(), entry.data->end());
            }
        }
    }
    return std::nullopt;
}

std::optional<std::vector<std::unique_ptr<PasteboardItem>>> InMemoryPasteboard::items() const {
    if (noItemList_) {
        return std::nullopt;
    }
    std::vector<std::unique_ptr<PasteboardItem>> result;
    result.reserve(items_.size());
    for (const auto& item : items_) {
        result.push_back(std::make_unique<StoredItem>(item));
    }
    return result;
}

void InMemoryPasteboard::clearForCurrentHost() {
    items_.clear();
    noItemList_ = false;
    currentHostOnly_ = true;
    ++clearCount_;
    ++changeCount_;
}

bool InMemoryPasteboard::write(const std::vector<NewPasteboardItem>& items) {
    if (writesFail_) {
        return false;
    }
    for (const auto& newItem : items) {
        Item stored;
        stored.reserve(newItem.entries.size());
        for (const auto& [type, data] : newItem.entries) {
            stored.push_back(Entry{type, data});
        }
        items_.push_back(std::move(stored));
    }
    noItemList_ = false;
    writeLog_.push_back(items);
    ++changeCount_;
    return true;
}

}  // namespace nupo
