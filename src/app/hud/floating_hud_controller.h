#pragma once
// Owns the HUD panel and decides when it is shown, moved and hidden: in-progress phases stay
// up until the next update, a result goes away by itself after a moment, and the stream of
// level updates of a recording neither moves the panel nor raises it again. Main thread only.

#include <chrono>
#include <memory>

#include "app/hud/hud_view_model.h"
#include "app/ports/hud_panel.h"
#include "core/async/executor.h"
#include "core/async/liveness.h"
#include "core/async/spawn.h"
#include "core/async/task.h"
#include "core/model/app_phase.h"
#include "core/model/dictation_mode.h"
#include "core/model/instant.h"

namespace nupo {

class FloatingHUDController {
public:
    static constexpr HudPanelStyle panelStyle{};
    static constexpr double bottomMargin = 48.0;  // above the bottom of the visible frame
    static constexpr Duration doneHideDelay = std::chrono::milliseconds(1500);
    static constexpr Duration errorHideDelay = std::chrono::milliseconds(3500);

    // The automatic hide runs as a task on `main`. Both must outlive the controller.
    FloatingHUDController(Executor& main, HudPanelHost& host);
    FloatingHUDController(const FloatingHUDController&) = delete;
    FloatingHUDController& operator=(const FloatingHUDController&) = delete;
    // Cancels a pending hide.
    ~FloatingHUDController();

    // The panel, made (off screen, drawing the view model) on the first call.
    HudPanel& ensurePanel();
    // Shows `phase`; a new phase always wins over a pending automatic hide.
    void update(const AppPhase& phase);
    // Switches the mode of the recording on screen, keeping its time and level; nothing
    // happens when no recording is shown.
    void updateRecordingMode(DictationMode mode);

    bool isPanelVisible() const noexcept { return isPanelVisible_; }
    const HUDViewModel& viewModel() const noexcept { return viewModel_; }

private:
    static Task<void> hideAfter(LiveRef<FloatingHUDController> controller, Duration delay);

    void show();
    void position(HudPanel& panel);
    void scheduleHide(Duration delay);
    void cancelPendingHide();
    void hideNow();

    Executor& main_;
    HudPanelHost& host_;
    HUDViewModel viewModel_;  // declared before the panel, which observes it
    std::unique_ptr<HudPanel> panel_;
    TaskHandle<void> hideTask_;
    bool isPanelVisible_ = false;
    // What the hide task holds weakly: gone with the controller.
    Liveness<FloatingHUDController> liveness_;
};

}  // namespace nupo
