#include "platform/fake/fake_pasteboard.h"

#include <algorithm>
#include <utility>

namespace nupo::fake {

namespace {

class StoredItem final : public PasteboardItem {
public:
    explicit StoredItem(FakePasteboardItem entries) : entries_(std::move(entries)) {}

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
    FakePasteboardItem entries_;
};

}  // namespace

FakePasteboard::FakePasteboard(std::string plainTextType) : plainTextType_(std::move(plainTextType)) {}

std::optional<Instant> FakePasteboard::now() const {
    if (!clock_) {
        return std::nullopt;
    }
    return clock_->now();
}

void FakePasteboard::setItems(std::vector<Item> items) {
    items_ = std::move(items);
    noItemList_ = false;
    currentHostOnly_ = false;
    ++changeCount_;
    records_.emplace_back(pasteboard_record::ForeignWrite{items_, changeCount_, now()});
}

void FakePasteboard::setString(std::string_view text) {
    setItems({Item{Entry{plainTextType_, pasteboardData(text)}}});
}

void FakePasteboard::scheduleForeignWrite(Executor& executor, Instant at, std::vector<Item> items) {
    executor.postAfter(at - executor.now(),
                       [this, items = std::move(items)]() mutable { setItems(std::move(items)); });
}

void FakePasteboard::scheduleForeignString(Executor& executor, Instant at, std::string text) {
    scheduleForeignWrite(executor, at, {Item{Entry{plainTextType_, pasteboardData(text)}}});
}

void FakePasteboard::setReportsNoItemList() {
    items_.clear();
    noItemList_ = true;
}

std::optional<std::string> FakePasteboard::string() const {
    for (const auto& item : items_) {
        for (const auto& entry : item) {
            if (entry.type == plainTextType_ && entry.data) {
                return std::string(entry.data->begin(), entry.data->end());
            }
        }
    }
    return std::nullopt;
}

std::size_t FakePasteboard::portOperations() const {
    return static_cast<std::size_t>(std::count_if(records_.begin(), records_.end(), [](const auto& r) {
        return !std::holds_alternative<pasteboard_record::ForeignWrite>(r);
    }));
}

std::optional<std::vector<std::unique_ptr<PasteboardItem>>> FakePasteboard::items() const {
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

void FakePasteboard::clearForCurrentHost() {
    items_.clear();
    noItemList_ = false;
    currentHostOnly_ = true;
    ++clearCount_;
    ++changeCount_;
    records_.emplace_back(pasteboard_record::Cleared{changeCount_, now()});
}

bool FakePasteboard::write(const std::vector<NewPasteboardItem>& items) {
    if (writesFail_) {
        records_.emplace_back(pasteboard_record::Written{items, false, changeCount_, now()});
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
    records_.emplace_back(pasteboard_record::Written{items, true, changeCount_, now()});
    return true;
}

}  // namespace nupo::fake
