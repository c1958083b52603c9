#include "platform/linux/x11_clipboard/x11_pasteboard.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

#include "platform/linux/x11_clipboard/x11_selection_reader.h"
#include "platform/linux/x11_clipboard/x11_selection_server.h"
#include "platform/linux/x11_clipboard/x11_targets.h"

namespace nupo {

namespace x11_clipboard {

struct ReadContext {
    ReadContext(const X11PasteboardOptions& options, std::string_view selectionName,
                std::shared_ptr<const std::atomic<std::int64_t>> counter)
        : reader(options.displayName, selectionName,
                 ReaderLimits{options.answerTimeout, options.transferLimit, options.maxReadBytes}),
          changeCount(std::move(counter)) {}

    bool ownerSilentAt(std::int64_t epoch) {
        std::lock_guard lock(mutex);
        return silentAt == epoch;
    }
    void markSilent(std::int64_t epoch) {
        std::lock_guard lock(mutex);
        silentAt = epoch;
    }
    void remember(std::string_view target, const PasteboardData& data, TargetForm form) {
        std::lock_guard lock(mutex);
        forms.remember(target, data, std::move(form));
    }

    SelectionReader reader;
    std::shared_ptr<const std::atomic<std::int64_t>> changeCount;
    std::mutex mutex;
    TargetForms forms;
    // The change count at which the owner last failed to answer in time.
    std::optional<std::int64_t> silentAt;
};

}  // namespace x11_clipboard

namespace {

using x11_clipboard::ReadContext;
using x11_clipboard::SelectionReader;
using x11_clipboard::ServedContents;

// Our own contents, answered from memory.
class OwnedItem final : public PasteboardItem {
public:
    OwnedItem(std::shared_ptr<const ServedContents> contents, std::shared_ptr<ReadContext> context)
        : contents_(std::move(contents)), context_(std::move(context)) {}

    std::vector<std::string> types() const override {
        std::vector<std::string> names;
        for (const auto& target : *contents_) names.push_back(target.name);
        return names;
    }

    std::optional<PasteboardData> dataForType(std::string_view type) const override {
        for (const auto& target : *contents_) {
            if (target.name != type) continue;
            context_->remember(type, *target.data, target.form);
            return *target.data;
        }
        return std::nullopt;
    }

private:
    std::shared_ptr<const ServedContents> contents_;
    std::shared_ptr<ReadContext> context_;
};

// Another client's contents, converted on request.
class ForeignItem final : public PasteboardItem {
public:
    ForeignItem(std::vector<std::string> types, std::int64_t epoch, std::shared_ptr<ReadContext> context)
        : types_(std::move(types)), epoch_(epoch), context_(std::move(context)) {}

    std::vector<std::string> types() const override { return types_; }

    std::optional<PasteboardData> dataForType(std::string_view type) const override {
        if (std::find(types_.begin(), types_.end(), type) == types_.end()) return std::nullopt;
        // Bytes of a later owner would not belong with these types.
        if (changed() || context_->ownerSilentAt(epoch_)) return std::nullopt;
        SelectionReader::Conversion conversion = context_->reader.convert(type);
        if (conversion.outcome == SelectionReader::Outcome::timedOut) context_->markSilent(epoch_);
        if (conversion.outcome != SelectionReader::Outcome::received || changed()) return std::nullopt;
        PasteboardData& bytes = conversion.property.bytes;
        context_->remember(type, bytes, {conversion.typeName, conversion.property.format});
        return std::move(bytes);
    }

private:
    bool changed() const { return context_->changeCount->load() != epoch_; }

    std::vector<std::string> types_;
    std::int64_t epoch_;
    std::shared_ptr<ReadContext> context_;
};

std::string_view selectionName(X11Selection selection) {
    return selection == X11Selection::primary ? "PRIMARY" : "CLIPBOARD";
}

}  // namespace

X11Pasteboard::X11Pasteboard(X11Selection selection, X11PasteboardOptions options)
    : options_(std::move(options)) {
    server_ =
        std::make_unique<x11_clipboard::SelectionServer>(options_.displayName, selectionName(selection));
    read_ = std::make_shared<ReadContext>(options_, selectionName(selection), server_->changeCounter());
}

X11Pasteboard::~X11Pasteboard() = default;

std::optional<std::vector<std::unique_ptr<PasteboardItem>>> X11Pasteboard::items() const {
    std::vector<std::unique_ptr<PasteboardItem>> result;
    // A change of owner just made must be counted before the count marks what we read.
    server_->sync(options_.answerTimeout);
    if (auto owned = server_->ownedContents()) {
        if (!owned->empty()) result.push_back(std::make_unique<OwnedItem>(std::move(owned), read_));
        return result;
    }
    const std::int64_t epoch = server_->changeCount();
    if (read_->reader.owner() == None) return result;
    // ICCCM owners that cannot list their targets still convert STRING.
    std::vector<std::string> types = {std::string(x11_clipboard::stringTarget)};
    if (!read_->ownerSilentAt(epoch)) {
        SelectionReader::Targets targets = read_->reader.targets();
        if (targets.outcome == SelectionReader::Outcome::received) {
            types = x11_clipboard::dataTargets(targets.names);
            if (types.empty()) return result;
        } else if (targets.outcome == SelectionReader::Outcome::timedOut) {
            read_->markSilent(epoch);
        }
    }
    result.push_back(std::make_unique<ForeignItem>(std::move(types), epoch, read_));
    return result;
}

void X11Pasteboard::clearForCurrentHost() {
    static_cast<void>(server_->own(std::make_shared<const ServedContents>(), options_.ownTimeout));
}

bool X11Pasteboard::write(const std::vector<NewPasteboardItem>& items) {
    ServedContents contents;
    if (!items.empty()) {
        std::lock_guard lock(read_->mutex);
        contents = x11_clipboard::servedContents(items.front(), plainTextTypeName, read_->forms);
    }
    return server_->own(std::make_shared<const ServedContents>(std::move(contents)), options_.ownTimeout)
        .has_value();
}

std::int64_t X11Pasteboard::changeCount() const {
    // Exact at the time of the call, as the paste's checks need it.
    server_->sync(options_.answerTimeout);
    return server_->changeCount();
}

std::size_t X11Pasteboard::runningTransfers() const { return server_->runningTransfers(); }

}  // namespace nupo
