#include "app/hud/floating_hud_controller.h"

#include <cmath>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/async/sleep.h"
#include "core/model/overloaded.h"

namespace nupo {

FloatingHUDController::FloatingHUDController(Executor& main, HudPanelHost& host)
    : main_(main), host_(host), liveness_(this) {}

FloatingHUDController::~FloatingHUDController() {
    liveness_.end();
    cancelPendingHide();
}

HudPanel& FloatingHUDController::ensurePanel() {
    if (!panel_) {
        auto panel = host_.makePanel(panelStyle);
        if (!panel) throw std::logic_error("the HUD panel could not be made");
        panel->setContent(viewModel_);
        panel_ = std::move(panel);
    }
    return *panel_;
}

void FloatingHUDController::update(const AppPhase& phase) {
    cancelPendingHide();
    // A copy: `phase` may be the view model's own.
    AppPhase next = phase;
    const bool wasRecording = std::holds_alternative<phase::Recording>(viewModel_.phase());
    viewModel_.setPhase(next);
    std::visit(Overloaded{
                   [&](const phase::Recording&) {
                       // Level updates arrive twenty times a second: redraw only.
                       if (wasRecording && isPanelVisible_) return;
                       show();
                   },
                   [&](const phase::Transcribing&) { show(); },
                   [&](const phase::Polishing&) { show(); },
                   [&](const phase::Done&) {
                       show();
                       scheduleHide(doneHideDelay);
                   },
                   [&](const phase::Error&) {
                       show();
                       scheduleHide(errorHideDelay);
                   },
                   [&](const phase::Idle&) {
                       isPanelVisible_ = false;
                       if (panel_) panel_->orderOut();
                   },
               },
               next);
}

void FloatingHUDController::updateRecordingMode(DictationMode mode) {
    const auto* recording = std::get_if<phase::Recording>(&viewModel_.phase());
    if (!recording) return;
    phase::Recording next = *recording;
    next.mode = mode;
    update(next);
}

void FloatingHUDController::show() {
    HudPanel& panel = ensurePanel();
    position(panel);
    panel.orderFrontRegardless();
    isPanelVisible_ = true;
}

void FloatingHUDController::position(HudPanel& panel) {
    const std::vector<HudScreen> screens = host_.screens();
    const HudPoint mouse = host_.mouseLocation();
    std::optional<HudScreen> screen;
    for (const HudScreen& candidate : screens) {
        if (candidate.frame.containsPointer(mouse)) {
            screen = candidate;
            break;
        }
    }
    if (!screen) screen = host_.mainScreen();
    if (!screen && !screens.empty()) screen = screens.front();
    if (!screen) return;  // nowhere to go: stay where it is

    const HudRect& visible = screen->visibleFrame;
    // std::round takes halves away from zero, on screens left of or below the origin too.
    const HudPoint origin{std::round(visible.midX() - panel.frame().size.width * 0.5),
                          std::round(visible.minY() + bottomMargin)};
    panel.setFrameOrigin(origin);
}

void FloatingHUDController::scheduleHide(Duration delay) {
    hideTask_ = spawn(main_, hideAfter(liveness_.ref(), delay));
}

void FloatingHUDController::cancelPendingHide() {
    hideTask_.cancel();
    hideTask_ = {};
}

void FloatingHUDController::hideNow() {
    isPanelVisible_ = false;
    viewModel_.setPhase(phase::Idle{});
    if (panel_) panel_->orderOut();
}

Task<void> FloatingHUDController::hideAfter(LiveRef<FloatingHUDController> controller, Duration delay) {
    co_await sleep(delay);  // throws when cancelled while asleep
    // Named first (see the g++ 12 note in core/async/task.h).
    const bool cancelled = co_await isCancelled();
    if (cancelled) co_return;
    if (FloatingHUDController* alive = controller.get()) alive->hideNow();
}

}  // namespace nupo
