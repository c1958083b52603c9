#include "app/shell/status_menu_controller.h"

#include <chrono>
#include <utility>

#include "core/clipboard/clipboard_snapshotter.h"
#include "core/model/uuid.h"

namespace nupo {

StatusMenuController::StatusMenuController(StatusBar& statusBar, Pasteboard& clipboard)
    : statusBar_(statusBar), clipboard_(clipboard), liveness_(this) {}

StatusMenuController::~StatusMenuController() { liveness_.end(); }

void StatusMenuController::setUp(std::function<void(StatusMenuState&)> describeRest,
                                 std::function<void(const MenuItem&)> itemChosen) {
    describeRest_ = std::move(describeRest);
    statusItem_ = statusBar_.makeStatusItem();
    if (!statusItem_) return;
    updateIcon(phase::Idle{});
    statusItem_->setMenu({});
    const LiveRef<StatusMenuController> weak = liveness_.ref();
    statusItem_->setMenuNeedsUpdate([weak] {
        if (StatusMenuController* self = weak.get()) self->menuNeedsUpdate();
    });
    statusItem_->setItemChosen([weak, itemChosen = std::move(itemChosen)](const MenuItem& item) {
        if (weak.get() && itemChosen) itemChosen(item);
    });
}

void StatusMenuController::updateIcon(const AppPhase& phase) {
    if (statusItem_) statusItem_->setImage(StatusMenu::imageFor(phase));
}

StatusMenuState StatusMenuController::state() const {
    StatusMenuState state;
    if (describeRest_) describeRest_(state);
    state.historyTexts.clear();
    state.historyTexts.reserve(history_.size());
    for (const HistoryItem& item : history_) state.historyTexts.push_back(item.finalText);
    return state;
}

void StatusMenuController::menuNeedsUpdate() {
    if (statusItem_) statusItem_->setMenu(StatusMenu::buildItems(state()));
}

void StatusMenuController::addHistoryItem(const DictationOutcome& outcome, DictationMode mode) {
    HistoryItem item;
    item.id = Uuid::random();
    item.timestamp = std::chrono::system_clock::now();
    item.rawText = outcome.rawText;
    item.finalText = outcome.finalText;
    item.wasPolished = outcome.wasPolished;
    item.mode = mode;
    history_.insert(history_.begin(), std::move(item));
    if (history_.size() > historyLimit) history_.resize(historyLimit);
}

bool StatusMenuController::copyHistoryItem(int tag) {
    if (tag < 0 || static_cast<std::size_t>(tag) >= history_.size()) return false;
    (void)ClipboardSnapshotter::writeCurrentHostOnlyString(history_[static_cast<std::size_t>(tag)].finalText,
                                                           clipboard_);
    return true;
}

}  // namespace nupo
