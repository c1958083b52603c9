#pragma once
// The program as a Qt desktop application.
//
// Activation policy: X11 desktops have no dock, and a program shows in the task bar exactly
// while it has a normal window on screen. The settings window is such a window, so "regular
// while the settings window is open, accessory otherwise" needs nothing more than recording
// the policy; the panel icon and the HUD (a tool window) never show in the task bar.
//
// Main menu: no menu bar is drawn (settings windows on these desktops have none, and Qt's
// text widgets bring undo, redo, cut, copy, paste and select all with their usual keys and
// context menus). The main menu's own key equivalents stay live in the program's windows:
// Ctrl+Q quits and Ctrl+W closes the window in front. fillMenuBar() draws the main menu into
// a window's menu bar for a window that wants one.
//
// Termination: terminate(), a SIGTERM, SIGINT or SIGHUP (after installSignalHandlers()), or the
// application quitting for another reason all run the will-terminate handler once, and then
// the event loop stops.
//
// GUI thread only.

#include <QObject>
#include <functional>
#include <memory>
#include <vector>

#include "app/ports/application.h"

class QMenuBar;

namespace nupo {

class QtApplication final : public Application {
public:
    // Needs the QApplication.
    QtApplication();
    QtApplication(const QtApplication&) = delete;
    QtApplication& operator=(const QtApplication&) = delete;
    ~QtApplication() override;

    void setActivationPolicy(ActivationPolicy policy) override;
    // Raises the window in front of the program's visible windows and gives it the focus,
    // asking the window manager as a pager would (so focus-stealing prevention lets it pass).
    void activateIgnoringOtherApps() override;
    void setMainMenu(std::vector<MenuItem> items, std::function<void(const MenuItem&)> itemChosen) override;
    // Queued: the will-terminate handler runs from the event loop, then the loop stops.
    void terminate() override;

    void setWillTerminate(std::function<void()> handler);
    // Turns SIGTERM, SIGINT and SIGHUP into terminate(). One QtApplication per process may.
    void installSignalHandlers();

    ActivationPolicy activationPolicy() const noexcept { return policy_; }
    const std::vector<MenuItem>& mainMenu() const noexcept { return mainMenu_; }
    bool hasTerminated() const noexcept { return terminated_; }
    // The main menu as a window's menu bar; standard actions go to the focused widget.
    void fillMenuBar(QMenuBar& bar);

private:
    class KeyFilter;
    class SignalPipe;

    void runWillTerminate();
    void perform(const MenuItem& item);

    ActivationPolicy policy_ = ActivationPolicy::accessory;
    std::vector<MenuItem> mainMenu_;
    std::function<void(const MenuItem&)> itemChosen_;
    std::function<void()> willTerminate_;
    bool terminated_ = false;
    bool terminateQueued_ = false;
    std::unique_ptr<QObject> context_;
    std::unique_ptr<KeyFilter> keyFilter_;
    std::unique_ptr<SignalPipe> signalPipe_;
};

}  // namespace nupo
