#pragma once
// The settings window in Qt widgets: a top-level window of 590 × 570 with the three tabs
// (general, dictionary, permissions) drawn from a SettingsModel and bound to it both ways.
// Given an EngineSettingsModel too, the permissions tab also has the engine controls.
// Closing only hides it; the model keeps the editor's text, the statuses and the tab.
//
// GUI thread only. The models must outlive the window; their executor is the application's
// QtExecutor.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/ports/settings_window.h"

class QWidget;

namespace nupo {

class EngineSettingsModel;
class SettingsModel;

namespace settings_ui {
class SettingsWidget;
}

// A need of the desktop on the permissions tab: its name, the way it is met, and what the user
// can do for a better one (empty when there is none).
struct DesktopPathRow {
    std::string title;
    std::string detail;
    std::string advice;
};
// The rows as they stand now: asked when the tab is made and again while it is on screen, as
// what the desktop allows can change (a portal's consent, given or withdrawn). Empty, or giving
// no rows: no rows at all.
using DesktopPaths = std::function<std::vector<DesktopPathRow>()>;

class QtSettingsWindow final : public SettingsWindow {
public:
    static constexpr int contentWidth = 590;
    static constexpr int contentHeight = 570;
    static constexpr int padding = 18;

    QtSettingsWindow(SettingsModel& model, const SettingsWindowStyle& style,
                     EngineSettingsModel* engines = nullptr, DesktopPaths desktopPaths = {});
    QtSettingsWindow(const QtSettingsWindow&) = delete;
    QtSettingsWindow& operator=(const QtSettingsWindow&) = delete;
    ~QtSettingsWindow() override;

    void center() override;
    // Shows the model's selected tab, raises the window and asks for the keyboard focus.
    void makeKeyAndOrderFront() override;
    void close() override;
    bool isVisible() const override;
    bool isKeyWindow() const override;
    void setWindowWillClose(std::function<void()> handler) override;

    // The top-level widget: its children carry the names of settings_controls.h.
    QWidget& widget();
    // Whether the permissions tab's periodic refresh is running (only while it is on screen).
    bool isRefreshingPermissions() const;

private:
    std::unique_ptr<settings_ui::SettingsWidget> widget_;
};

class QtSettingsWindowHost final : public SettingsWindowHost {
public:
    // The windows it makes draw `engines` (which must outlive them) when given one, and the
    // desktop's paths on their permissions tab when there are any.
    explicit QtSettingsWindowHost(EngineSettingsModel* engines = nullptr, DesktopPaths desktopPaths = {})
        : engines_(engines), desktopPaths_(std::move(desktopPaths)) {}

    std::unique_ptr<SettingsWindow> makeSettingsWindow(SettingsModel& model,
                                                       const SettingsWindowStyle& style) override;

private:
    EngineSettingsModel* engines_;
    DesktopPaths desktopPaths_;
};

}  // namespace nupo
