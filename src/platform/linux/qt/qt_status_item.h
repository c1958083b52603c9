#pragma once
// The panel icon: a QSystemTrayIcon (an XEmbed tray or a StatusNotifierItem host) whose menu
// is rebuilt from the owner's items every time it opens. On X11 a left click opens the menu as
// a right click does, as on the desktops whose panel icons only have menus. On Wayland the
// panel draws the menu itself (StatusNotifierItem with dbusmenu) on a right click, and a left
// click asks the program to activate: no client may place a popup of its own at a panel's
// icon, so that click opens the settings window instead, as the menu's item would.
//
// GUI thread only; needs the QApplication.

#include <QObject>
#include <functional>
#include <memory>
#include <vector>

#include "app/ports/status_item.h"

class QMenu;
class QSystemTrayIcon;

namespace nupo {

class QtStatusItem final : public StatusItem {
public:
    // `useThemeIcons` false: always the drawn pictures.
    explicit QtStatusItem(bool useThemeIcons = true);
    QtStatusItem(const QtStatusItem&) = delete;
    QtStatusItem& operator=(const QtStatusItem&) = delete;
    ~QtStatusItem() override;

    bool setImage(const StatusImage& image) override;
    void setMenu(std::vector<MenuItem> items) override;
    void setMenuNeedsUpdate(std::function<void()> handler) override;
    void setItemChosen(std::function<void(const MenuItem&)> handler) override;

    // Opens the menu below the icon (at the pointer when the panel does not say where the
    // icon is), as a click on the icon does on X11.
    void openMenu();
    // What a left click does: the menu on X11; on Wayland the settings item is chosen.
    void activate();

    QSystemTrayIcon& trayIcon() { return *tray_; }
    QMenu& menu() { return *menu_; }
    const std::vector<MenuItem>& items() const { return items_; }
    const StatusImage& image() const { return image_; }

private:
    // Asks the owner for the items once, soon, from the event loop.
    void scheduleMenuUpdate();

    bool useThemeIcons_;
    bool menuUpdateScheduled_ = false;
    // Queued item choices are dropped once it is gone.
    std::unique_ptr<QObject> context_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::vector<MenuItem> items_;
    StatusImage image_;
    std::function<void()> menuNeedsUpdate_;
    std::function<void(const MenuItem&)> itemChosen_;
};

class QtStatusBar final : public StatusBar {
public:
    explicit QtStatusBar(bool useThemeIcons = true) : useThemeIcons_(useThemeIcons) {}
    // An icon even while no tray host runs: Qt puts it in the panel as soon as one starts.
    std::unique_ptr<StatusItem> makeStatusItem() override;

private:
    bool useThemeIcons_;
};

}  // namespace nupo
