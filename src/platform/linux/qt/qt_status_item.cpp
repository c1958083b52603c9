#include "platform/linux/qt/qt_status_item.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QMetaObject>
#include <QSystemTrayIcon>
#include <algorithm>
#include <iostream>

#include "platform/linux/qt/qt_menu.h"
#include "platform/linux/qt/status_icons.h"

namespace nupo {

QtStatusItem::QtStatusItem(bool useThemeIcons)
    : useThemeIcons_(useThemeIcons),
      context_(std::make_unique<QObject>()),
      menu_(std::make_unique<QMenu>()),
      tray_(std::make_unique<QSystemTrayIcon>()) {
    menu_->setTitle(QStringLiteral("nupo 2"));
    tray_->setContextMenu(menu_.get());
    tray_->setIcon(statusIcon(image_.symbol, useThemeIcons_));
    tray_->setToolTip(QStringLiteral("nupo 2"));
    // Rebuilt just before every opening, whichever way it is opened (a click here, the tray
    // host's own context menu, a StatusNotifierItem host asking over D-Bus).
    QObject::connect(menu_.get(), &QMenu::aboutToShow, context_.get(), [this] {
        if (menuNeedsUpdate_) menuNeedsUpdate_();
    });
    // A panel that draws the menu itself over D-Bus (every StatusNotifierItem host) may show
    // it before its request to rebuild it has reached us: the copy it has should be current
    // already. Also rebuilt after each closing and each change of phase.
    QObject::connect(menu_.get(), &QMenu::aboutToHide, context_.get(), [this] { scheduleMenuUpdate(); });
    QObject::connect(tray_.get(), &QSystemTrayIcon::activated, context_.get(),
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::MiddleClick) {
                             activate();
                         }
                     });
    tray_->show();
}

QtStatusItem::~QtStatusItem() {
    tray_->hide();
    tray_->setContextMenu(nullptr);
}

bool QtStatusItem::setImage(const StatusImage& image) {
    const QIcon icon = statusIcon(image.symbol, useThemeIcons_);
    if (icon.isNull()) return false;
    tray_->setIcon(icon);
    tray_->setToolTip(QString::fromStdString(image.accessibilityDescription));
    image_ = image;
    scheduleMenuUpdate();
    return true;
}

void QtStatusItem::setMenu(std::vector<MenuItem> items) {
    items_ = std::move(items);
    if (refreshMenu(*menu_, items_)) return;
    fillMenu(*menu_, items_, context_.get(), [this](const MenuItem& item) {
        if (itemChosen_) {
            // A copy: the handler may replace the menu, and with it the handler itself.
            const auto handler = itemChosen_;
            handler(item);
        }
    });
}

void QtStatusItem::setMenuNeedsUpdate(std::function<void()> handler) {
    menuNeedsUpdate_ = std::move(handler);
    scheduleMenuUpdate();
}

void QtStatusItem::scheduleMenuUpdate() {
    if (menuUpdateScheduled_) return;
    menuUpdateScheduled_ = true;
    QMetaObject::invokeMethod(
        context_.get(),
        [this] {
            menuUpdateScheduled_ = false;
            if (menuNeedsUpdate_) menuNeedsUpdate_();
        },
        Qt::QueuedConnection);
}

void QtStatusItem::setItemChosen(std::function<void(const MenuItem&)> handler) {
    itemChosen_ = std::move(handler);
}

void QtStatusItem::openMenu() {
    if (menu_->isVisible()) {
        menu_->close();
        return;
    }
    const QRect icon = tray_->geometry();
    // Below the icon; QMenu moves it above when the panel is at the bottom of the screen.
    const QPoint at = icon.isValid() ? icon.bottomLeft() + QPoint(0, 1) : QCursor::pos();
    menu_->popup(at);
}

void QtStatusItem::activate() {
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        openMenu();
        return;
    }
    // A menu of ours would become a window of its own there, far from the icon.
    const auto settings = std::find_if(items_.begin(), items_.end(), [](const MenuItem& item) {
        return item.action == MenuAction::openSettings && item.isChoosable();
    });
    if (settings == items_.end() || !itemChosen_) return;
    const MenuItem chosen = *settings;
    const auto handler = itemChosen_;
    handler(chosen);
}

std::unique_ptr<StatusItem> QtStatusBar::makeStatusItem() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        std::clog << "nupo2: no system tray yet; the panel icon appears when the desktop's panel starts\n";
    }
    return std::make_unique<QtStatusItem>(useThemeIcons_);
}

}  // namespace nupo
