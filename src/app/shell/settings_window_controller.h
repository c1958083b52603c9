#pragma once
// The settings window and the model it draws: made at the first opening and kept (the model
// outlives the window), brought to the front at each later opening with the application's
// current settings, and told when it closes. The application hears of the settings the user
// changed through `onSettingsChanged`.
//
// A main-thread object; the window's callbacks and the delayed reactivation find it gone once
// it is.

#include <functional>
#include <memory>
#include <string_view>

#include "app/ports/application.h"
#include "app/ports/settings_window.h"
#include "app/settings/settings_model.h"
#include "core/async/executor.h"
#include "core/async/liveness.h"
#include "core/async/worker_pool.h"
#include "core/model/app_settings.h"
#include "core/model/instant.h"

namespace nupo {

class SettingsWindowController {
public:
    // The window is brought to the front once more after this, for desktops that hand the
    // focus back to the previous application.
    static constexpr Duration reactivationDelay = std::chrono::milliseconds(80);
    static constexpr std::string_view title = "nupo 2 設定";

    // Everything in `services`, `application` and `windows` outlives the controller.
    SettingsWindowController(SettingsModelServices services, Application& application,
                             SettingsWindowHost& windows);
    SettingsWindowController(const SettingsWindowController&) = delete;
    SettingsWindowController& operator=(const SettingsWindowController&) = delete;
    ~SettingsWindowController();

    // A change the user made in the window.
    std::function<void(const AppSettings&)> onSettingsChanged;
    // The window's button that plays the start sound.
    std::function<void()> onPreviewStartSound;

    // Opens the window on `tab`, showing `current`, and brings it to the front.
    void open(SettingsTab tab, const AppSettings& current);
    void windowWillClose();
    // On screen and holding the keyboard.
    bool isKeyWindow() const;
    // nullptr until the window was first opened.
    SettingsModel* model() noexcept { return model_.get(); }

private:
    void activate();

    SettingsModelServices services_;
    Application& application_;
    SettingsWindowHost& windows_;
    // Reads the dictionary off the main thread; it waits for its jobs before the store goes.
    WorkerPool fileWorkers_;
    std::unique_ptr<SettingsModel> model_;
    std::unique_ptr<SettingsWindow> window_;
    Liveness<SettingsWindowController> liveness_;
};

}  // namespace nupo
