#pragma once
// The settings window: a window whose contents are drawn by the backend from the settings
// model (its tabs, controls and bindings), made once and then shown and hidden. The tab it
// shows is the model's selected tab.
//
// Main thread only.

#include <functional>
#include <memory>
#include <string>

namespace nupo {

class SettingsModel;

// How the window is made.
struct SettingsWindowStyle {
    std::string title;
    bool titled = true;
    bool closable = true;
    bool miniaturizable = true;
    bool resizable = false;
    // Opens on the desktop the user is on rather than where it was last shown.
    bool movesToActiveSpace = true;
    // Closing only hides it: the same window is shown again later.
    bool releasedWhenClosed = false;

    bool operator==(const SettingsWindowStyle&) const = default;
};

class SettingsWindow {
public:
    virtual ~SettingsWindow() = default;

    // Places the window in the middle of the screen.
    virtual void center() = 0;
    // Shows the window above the others and gives it the keyboard focus.
    virtual void makeKeyAndOrderFront() = 0;
    // Hides the window, as the user closing it does (the will-close handler runs first).
    virtual void close() = 0;
    virtual bool isVisible() const = 0;
    // Whether it has the keyboard focus.
    virtual bool isKeyWindow() const = 0;
    // Called just before the window closes, by the user or by close().
    virtual void setWindowWillClose(std::function<void()> handler) = 0;
};

class SettingsWindowHost {
public:
    virtual ~SettingsWindowHost() = default;
    // A window, not yet shown, drawing `model` (which outlives it). Never null.
    virtual std::unique_ptr<SettingsWindow> makeSettingsWindow(SettingsModel& model,
                                                               const SettingsWindowStyle& style) = 0;
};

}  // namespace nupo
