#include "app/shell/settings_window_controller.h"

#include <string>
#include <utility>

namespace nupo {

SettingsWindowController::SettingsWindowController(SettingsModelServices services, Application& application,
                                                   SettingsWindowHost& windows)
    : services_(services), application_(application), windows_(windows), liveness_(this) {}

SettingsWindowController::~SettingsWindowController() {
    liveness_.end();
    // The window draws the model: it goes first.
    window_.reset();
}

void SettingsWindowController::open(SettingsTab tab, const AppSettings& current) {
    if (window_) {
        if (model_) {
            model_->setWindowVisible(true);
            model_->setSettings(current);
            model_->setSelectedTab(tab);
            model_->refreshAllStatuses();
            model_->reloadDictionaryInBackground(false, fileWorkers_);
        }
        activate();
        return;
    }

    const LiveRef<SettingsWindowController> weak = liveness_.ref();
    model_ = std::make_unique<SettingsModel>(
        services_, current, tab,
        [weak](const AppSettings& newSettings) {
            SettingsWindowController* self = weak.get();
            if (self && self->onSettingsChanged) self->onSettingsChanged(newSettings);
        },
        [weak] {
            SettingsWindowController* self = weak.get();
            if (self && self->onPreviewStartSound) self->onPreviewStartSound();
        });
    model_->setWindowVisible(true);
    model_->reloadDictionaryInBackground(true, fileWorkers_);
    model_->refreshAllStatuses();

    SettingsWindowStyle style;
    style.title = std::string(title);
    window_ = windows_.makeSettingsWindow(*model_, style);
    window_->setWindowWillClose([weak] {
        if (SettingsWindowController* self = weak.get()) self->windowWillClose();
    });
    window_->center();
    activate();
}

void SettingsWindowController::activate() {
    application_.setActivationPolicy(ActivationPolicy::regular);
    application_.activateIgnoringOtherApps();
    window_->makeKeyAndOrderFront();
    const LiveRef<SettingsWindowController> weak = liveness_.ref();
    services_.mainExecutor.postAfter(reactivationDelay, [weak] {
        SettingsWindowController* self = weak.get();
        if (!self || !self->window_ || !self->window_->isVisible()) return;
        self->application_.activateIgnoringOtherApps();
        self->window_->makeKeyAndOrderFront();
    });
}

void SettingsWindowController::windowWillClose() {
    if (model_) model_->setWindowVisible(false);
    application_.setActivationPolicy(ActivationPolicy::accessory);
}

bool SettingsWindowController::isKeyWindow() const {
    return window_ && window_->isVisible() && window_->isKeyWindow();
}

}  // namespace nupo
