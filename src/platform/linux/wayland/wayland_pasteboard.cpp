#include "platform/linux/wayland/wayland_pasteboard.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <utility>

#include "platform/linux/wayland/wayland_transfer.h"

namespace nupo {

namespace wayland_clipboard {

struct ReadContext {
    ReadContext(WaylandSelection selection, const WaylandPasteboardOptions& options)
        : limits{options.answerTimeout, options.transferLimit, options.maxReadBytes},
          control(std::make_unique<DataControl>(options.displayName, selection, options.transferLimit)) {}

    bool holderSilentAt(std::int64_t epoch) {
        std::lock_guard lock(mutex);
        return silentAt == epoch;
    }
    void markSilent(std::int64_t epoch) {
        std::lock_guard lock(mutex);
        silentAt = epoch;
    }

    const ReadLimits limits;
    // Reset when the pasteboard goes: items kept longer give nothing.
    std::unique_ptr<DataControl> control;
    std::mutex mutex;
    // The change count at which the holder last failed to answer in time.
    std::optional<std::int64_t> silentAt;
};

}  // namespace wayland_clipboard

namespace {

using wayland_clipboard::ReadContext;
using wayland_clipboard::ReadResult;
using wayland_clipboard::ServedTypes;

// Our own contents, answered from memory.
class OwnedItem final : public PasteboardItem {
public:
    explicit OwnedItem(std::shared_ptr<const ServedTypes> contents) : contents_(std::move(contents)) {}

    std::vector<std::string> types() const override {
        std::vector<std::string> names;
        for (const auto& type : *contents_) names.push_back(type.mimeType);
        return names;
    }

    std::optional<PasteboardData> dataForType(std::string_view type) const override {
        for (const auto& served : *contents_) {
            if (served.mimeType == type) return *served.data;
        }
        return std::nullopt;
    }

private:
    std::shared_ptr<const ServedTypes> contents_;
};

// Another client's contents, transferred on request.
class ForeignItem final : public PasteboardItem {
public:
    ForeignItem(std::vector<std::string> types, std::int64_t epoch, std::shared_ptr<ReadContext> context)
        : types_(std::move(types)), epoch_(epoch), context_(std::move(context)) {}

    std::vector<std::string> types() const override { return types_; }

    std::optional<PasteboardData> dataForType(std::string_view type) const override {
        if (std::find(types_.begin(), types_.end(), type) == types_.end()) return std::nullopt;
        const auto& control = context_->control;
        // Bytes of a later holder would not belong with these types.
        if (!control || control->changeCount() != epoch_ || context_->holderSilentAt(epoch_))
            return std::nullopt;
        int pipeEnds[2];
        if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return std::nullopt;
        if (!control->receive(epoch_, std::string(type), pipeEnds[1], context_->limits.answerTimeout)) {
            ::close(pipeEnds[0]);
            return std::nullopt;
        }
        ReadResult result = wayland_clipboard::readTransfer(pipeEnds[0], context_->limits);
        ::close(pipeEnds[0]);
        if (result.outcome == ReadResult::Outcome::timedOut) context_->markSilent(epoch_);
        if (result.outcome != ReadResult::Outcome::received || control->changeCount() != epoch_)
            return std::nullopt;
        return std::move(result.bytes);
    }

private:
    std::vector<std::string> types_;
    std::int64_t epoch_;
    std::shared_ptr<ReadContext> context_;
};

}  // namespace

WaylandPasteboard::WaylandPasteboard(WaylandSelection selection, WaylandPasteboardOptions options)
    : options_(std::move(options)), read_(std::make_shared<ReadContext>(selection, options_)) {}

WaylandPasteboard::~WaylandPasteboard() { read_->control.reset(); }

std::optional<std::vector<std::unique_ptr<PasteboardItem>>> WaylandPasteboard::items() const {
    // A change of selection just made must be counted before the count marks what we read.
    if (!read_->control->sync(options_.answerTimeout)) return std::nullopt;
    const wayland_clipboard::SelectionState state = read_->control->state();
    std::vector<std::unique_ptr<PasteboardItem>> result;
    if (state.owned) {
        if (!state.owned->empty()) result.push_back(std::make_unique<OwnedItem>(state.owned));
        return result;
    }
    if (!state.present || state.types.empty()) return result;
    result.push_back(std::make_unique<ForeignItem>(state.types, state.changeCount, read_));
    return result;
}

void WaylandPasteboard::clearForCurrentHost() {
    static_cast<void>(read_->control->own(std::make_shared<const ServedTypes>(), options_.ownTimeout));
}

bool WaylandPasteboard::write(const std::vector<NewPasteboardItem>& items) {
    ServedTypes contents;
    if (!items.empty()) contents = wayland_clipboard::servedTypes(items.front(), plainTextTypeName);
    return read_->control->own(std::make_shared<const ServedTypes>(std::move(contents)), options_.ownTimeout);
}

std::int64_t WaylandPasteboard::changeCount() const {
    // Exact at the time of the call, as the paste's checks need it.
    static_cast<void>(read_->control->sync(options_.answerTimeout));
    return read_->control->changeCount();
}

std::size_t WaylandPasteboard::runningTransfers() const { return read_->control->runningTransfers(); }

}  // namespace nupo
