#pragma once
// The panel icon with its menu, and the history of dictated texts that menu lists: the icon
// follows the phase, the menu is rebuilt from the state of the moment it opens, and the history
// keeps the newest ten texts for copying back.
//
// A main-thread object; the status item's callbacks find it gone once it is.

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "app/ports/menu.h"
#include "app/ports/status_item.h"
#include "app/shell/status_menu.h"
#include "core/async/liveness.h"
#include "core/clipboard/pasteboard.h"
#include "core/model/app_phase.h"
#include "core/model/dictation_mode.h"
#include "core/model/history_item.h"
#include "core/pipeline/dictation_pipeline.h"

namespace nupo {

class StatusMenuController {
public:
    static constexpr std::size_t historyLimit = 10;

    // `statusBar` and `clipboard` outlive the controller.
    StatusMenuController(StatusBar& statusBar, Pasteboard& clipboard);
    StatusMenuController(const StatusMenuController&) = delete;
    StatusMenuController& operator=(const StatusMenuController&) = delete;
    ~StatusMenuController();

    // Shows the icon. `describeRest` fills in what the menu shows besides the history;
    // `itemChosen` gets the items the user picks. Nothing happens where the desktop has no panel.
    void setUp(std::function<void(StatusMenuState&)> describeRest,
               std::function<void(const MenuItem&)> itemChosen);

    void updateIcon(const AppPhase& phase);
    // What the menu shows now.
    StatusMenuState state() const;
    // Rebuilds the menu from the state of this moment.
    void menuNeedsUpdate();

    void addHistoryItem(const DictationOutcome& outcome, DictationMode mode);
    const std::vector<HistoryItem>& history() const noexcept { return history_; }
    void clearHistory() noexcept { history_.clear(); }
    // Puts the item's text on the clipboard; false when there is no such item.
    bool copyHistoryItem(int tag);

private:
    StatusBar& statusBar_;
    Pasteboard& clipboard_;
    std::unique_ptr<StatusItem> statusItem_;
    std::function<void(StatusMenuState&)> describeRest_;
    std::vector<HistoryItem> history_;
    Liveness<StatusMenuController> liveness_;
};

}  // namespace nupo
