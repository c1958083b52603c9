#pragma once
// The phase the HUD shows. Every assignment tells the observers (the drawn view), even when
// the phase is equal to the one before: the view redraws, nothing more.

#include <functional>
#include <memory>

#include "app/ports/registration.h"
#include "core/model/app_phase.h"

namespace nupo {

class HUDViewModel {
public:
    using Observer = std::function<void(const AppPhase&)>;

    HUDViewModel();
    HUDViewModel(const HUDViewModel&) = delete;
    HUDViewModel& operator=(const HUDViewModel&) = delete;
    ~HUDViewModel();

    const AppPhase& phase() const noexcept { return phase_; }
    // Stores `phase`, then calls every observer with it, oldest subscription first. An
    // observer that subscribes or unsubscribes during the call takes effect from the next one.
    void setPhase(AppPhase phase);

    // `observer` is called on every later assignment while the token lives. The token may
    // outlive the view model. Observing does not change what is shown, hence const.
    [[nodiscard]] Registration observe(Observer observer) const;

private:
    struct Observers;

    AppPhase phase_;
    std::shared_ptr<Observers> observers_;
};

}  // namespace nupo
