#include "platform/linux/qt_settings/qt_settings_window.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <array>
#include <utility>

#include "app/settings/settings_model.h"
#include "platform/linux/qt_settings/settings_controls.h"
#include "platform/linux/qt_settings/settings_style.h"
#include "platform/linux/qt_settings/settings_tabs.h"
#include "platform/linux/qt_settings/settings_texts.h"
#include "platform/linux/qt_settings/settings_widgets.h"

namespace nupo {

namespace settings_ui {

namespace {

int tabIndex(SettingsTab tab) { return static_cast<int>(tab); }

constexpr std::array<SettingsTab, 3> tabOrder = {SettingsTab::general, SettingsTab::dictionary,
                                                 SettingsTab::permissions};

}  // namespace

class SettingsWidget final : public QWidget {
public:
    SettingsWidget(SettingsModel& model, const SettingsWindowStyle& style, EngineSettingsModel* engines,
                   DesktopPaths desktopPaths)
        : model_(model) {
        setWindowTitle(qs(style.title));
        setFont(windowFont());
        // The tray keeps the program running when the window closes.
        setAttribute(Qt::WA_QuitOnClose, false);
        Qt::WindowFlags flags = Qt::Window;
        if (!style.titled) {
            flags |= Qt::FramelessWindowHint;
        } else {
            flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
            if (style.closable) flags |= Qt::WindowCloseButtonHint;
            if (style.miniaturizable) flags |= Qt::WindowMinimizeButtonHint;
            if (style.resizable) flags |= Qt::WindowMaximizeButtonHint;
        }
        setWindowFlags(flags);
        resizable_ = style.resizable;
        setHeight(QtSettingsWindow::contentHeight);

        auto* layout = new QVBoxLayout(this);
        const int padding = QtSettingsWindow::padding;
        layout->setContentsMargins(padding, padding, padding, padding);
        tabs_ = new QTabWidget(this);
        tabs_->setObjectName(settings_controls::tabs);
        tabs_->setDocumentMode(false);
        general_ = new GeneralTab(model_, tabs_);
        dictionary_ = new DictionaryTab(model_, tabs_);
        permissions_ = new PermissionsTab(model_, engines, tabs_, std::move(desktopPaths));
        const QColor iconColor = tintColor(Tint::primary, palette());
        tabs_->addTab(general_, symbolIcon(Symbol::sliderHorizontal3, iconColor),
                      qs(settings_text::generalTab));
        tabs_->addTab(dictionary_, symbolIcon(Symbol::bookClosed, iconColor),
                      qs(settings_text::dictionaryTab));
        tabs_->addTab(permissions_, symbolIcon(Symbol::lockShield, iconColor),
                      qs(settings_text::permissionsTab));
        layout->addWidget(tabs_);

        tabs_->setCurrentIndex(tabIndex(model_.selectedTab()));
        QObject::connect(tabs_, &QTabWidget::currentChanged, tabs_, [this](int index) {
            if (index >= 0 && static_cast<std::size_t>(index) < tabOrder.size()) {
                model_.setSelectedTab(tabOrder[static_cast<std::size_t>(index)]);
            }
        });
        observation_ = model_.observe([this](SettingsModelField field) { modelChanged(field); });
    }

    ~SettingsWidget() override { observation_.reset(); }

    void setWillClose(std::function<void()> handler) { willClose_ = std::move(handler); }
    bool isRefreshingPermissions() const { return permissions_->isRefreshing(); }

    void showSelectedTab() { tabs_->setCurrentIndex(tabIndex(model_.selectedTab())); }

    // Tall enough for the permissions tab as it is now (the longest, with its engine controls),
    // so that it opens without a scroll bar: never lower than the standard height, never
    // taller than the screen's free area with room for a title bar.
    void fitHeight(const QScreen* screen) {
        QWidget* pages = permissions_->parentWidget();
        const QSize tabChrome = tabs_->sizeHint() - pages->sizeHint();
        const int padding = QtSettingsWindow::padding;
        // Measured beside a scroll bar: one that was shown at an earlier height stays until the
        // page is that much taller.
        const int pageWidth = QtSettingsWindow::contentWidth - 2 * padding - tabChrome.width() -
                              style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        int height = 2 * padding + tabChrome.height() + permissions_->contentHeight(pageWidth);
        if (screen != nullptr) height = std::min(height, screen->availableGeometry().height() - titleBarRoom);
        setHeight(std::max(height, QtSettingsWindow::contentHeight));
    }

protected:
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        // Each time the window comes on screen its statuses are brought up to date.
        if (!event->spontaneous()) model_.refreshAllStatuses();
    }

    void closeEvent(QCloseEvent* event) override {
        if (isVisible() && willClose_) {
            // A copy: the handler may replace itself.
            auto handler = willClose_;
            handler();
        }
        event->accept();
    }

private:
    static constexpr int titleBarRoom = 40;

    void setHeight(int height) {
        if (resizable_) {
            setMinimumSize(QtSettingsWindow::contentWidth, height);
            resize(QtSettingsWindow::contentWidth, height);
        } else {
            setFixedSize(QtSettingsWindow::contentWidth, height);
        }
    }

    void modelChanged(SettingsModelField field) {
        if (field == SettingsModelField::selectedTab) {
            showSelectedTab();
            return;
        }
        general_->modelChanged(field);
        dictionary_->modelChanged(field);
        permissions_->modelChanged(field);
    }

    SettingsModel& model_;
    bool resizable_ = false;
    QTabWidget* tabs_ = nullptr;
    GeneralTab* general_ = nullptr;
    DictionaryTab* dictionary_ = nullptr;
    PermissionsTab* permissions_ = nullptr;
    std::function<void()> willClose_;
    Registration observation_;
};

}  // namespace settings_ui

QtSettingsWindow::QtSettingsWindow(SettingsModel& model, const SettingsWindowStyle& style,
                                   EngineSettingsModel* engines, DesktopPaths desktopPaths)
    : widget_(std::make_unique<settings_ui::SettingsWidget>(model, style, engines, std::move(desktopPaths))) {
}

QtSettingsWindow::~QtSettingsWindow() {
    // Going away is not a close: the handler is not told.
    widget_->setWillClose(nullptr);
}

void QtSettingsWindow::center() {
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (screen == nullptr) screen = widget_->screen();
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    if (!widget_->isVisible()) widget_->fitHeight(screen);
    const QRect available = screen->availableGeometry();
    // The frame is known only once the window has been shown; before that the window manager
    // adds its title bar around the size.
    const QSize size = widget_->frameGeometry().size();
    widget_->move(available.center() - QPoint(size.width() / 2, size.height() / 2));
}

void QtSettingsWindow::makeKeyAndOrderFront() {
    widget_->showSelectedTab();
    if (!widget_->isVisible()) widget_->fitHeight(widget_->screen());
    if (widget_->isMinimized()) widget_->showNormal();
    widget_->show();
    widget_->raise();
    widget_->activateWindow();
}

void QtSettingsWindow::close() {
    if (!widget_->isVisible()) return;
    widget_->close();
}

bool QtSettingsWindow::isVisible() const { return widget_->isVisible(); }

bool QtSettingsWindow::isKeyWindow() const { return widget_->isVisible() && widget_->isActiveWindow(); }

void QtSettingsWindow::setWindowWillClose(std::function<void()> handler) {
    widget_->setWillClose(std::move(handler));
}

QWidget& QtSettingsWindow::widget() { return *widget_; }

bool QtSettingsWindow::isRefreshingPermissions() const { return widget_->isRefreshingPermissions(); }

std::unique_ptr<SettingsWindow> QtSettingsWindowHost::makeSettingsWindow(SettingsModel& model,
                                                                         const SettingsWindowStyle& style) {
    return std::make_unique<QtSettingsWindow>(model, style, engines_, desktopPaths_);
}

}  // namespace nupo
