#include "platform/linux/qt/qt_hud_panel.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "app/hud/hud_view_model.h"
#include "platform/linux/qt/x11_window_hints.h"

namespace nupo {
namespace {

using Clock = HudRowAnimation::Clock;

HudScreen portScreen(const QScreen& screen, double bottom) {
    return HudScreen{toPortRect(screen.geometry(), bottom), toPortRect(screen.availableGeometry(), bottom)};
}

}  // namespace

double desktopBottom() {
    double bottom = 0.0;
    bool any = false;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect g = screen->geometry();
        const double edge = static_cast<double>(g.y()) + g.height();
        bottom = any ? std::max(bottom, edge) : edge;
        any = true;
    }
    return bottom;
}

HudRect toPortRect(const QRect& rect, double bottom) {
    return HudRect{{static_cast<double>(rect.x()), bottom - rect.y() - rect.height()},
                   {static_cast<double>(rect.width()), static_cast<double>(rect.height())}};
}

HudPoint toPortPoint(const QPoint& point, double bottom) {
    return HudPoint{static_cast<double>(point.x()), bottom - point.y()};
}

// ---- HudWindow ------------------------------------------------------------------------------

HudWindow::HudWindow(const HudPanelStyle& style) : style_(style), frameTimer_(std::make_unique<QTimer>()) {
    Qt::WindowFlags flags = Qt::FramelessWindowHint | Qt::Tool | Qt::NoDropShadowWindowHint;
    if (style.floatsAboveWindows) flags |= Qt::WindowStaysOnTopHint;
    if (!style.activatesOnShow) flags |= Qt::WindowDoesNotAcceptFocus;
    if (style.ignoresMouseEvents) flags |= Qt::WindowTransparentForInput;
    setWindowFlags(flags);
    setAttribute(Qt::WA_ShowWithoutActivating, !style.activatesOnShow);
    setAttribute(Qt::WA_X11DoNotAcceptFocus, !style.activatesOnShow);
    setAttribute(Qt::WA_TranslucentBackground, !style.opaque);
    setAttribute(Qt::WA_TransparentForMouseEvents, style.ignoresMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(QStringLiteral("nupo 2"));
    setFixedSize(static_cast<int>(std::lround(style.contentSize.width)),
                 static_cast<int>(std::lround(style.contentSize.height)));
    // At the port's origin (0, 0) until the controller places it.
    move(0, static_cast<int>(std::lround(desktopBottom())) - height());
    // The native window exists from now on, so the first show only maps it.
    (void)winId();
    frameTimer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(frameTimer_.get(), &QTimer::timeout, this, [this] { tick(); });
}

HudWindow::~HudWindow() = default;

HudTheme HudWindow::theme() const {
    return HudTheme::fromPalette(palette(), logicalDpiY(), translucent_ && !style_.opaque);
}

HudLayout HudWindow::currentLayout() const {
    if (!animation_.row()) return {};
    return layoutHudRow(*animation_.row(), QSizeF(width(), height()), theme());
}

void HudWindow::showPhase(const AppPhase& phase) {
    animation_.setRow(hudContent(phase), Clock::now());
    fitToRow();
    updateShape();
    if (animation_.moving(Clock::now())) {
        if (isVisible() && !frameTimer_->isActive()) frameTimer_->start(HudRowAnimation::animationFrameTime);
    }
    update();
}

void HudWindow::fitToRow() {
    const QSizeF minimum(style_.contentSize.width, style_.contentSize.height);
    const std::optional<HudRow>& row = animation_.row();
    const QSizeF wanted = row ? hudPanelSize(*row, minimum, theme()) : minimum;
    const QSize size(static_cast<int>(std::ceil(wanted.width())),
                     static_cast<int>(std::ceil(wanted.height())));
    // The controller places the panel after every change of phase, so the grown size is
    // centred again at once.
    if (size != this->size()) setFixedSize(size);
}

std::vector<double> HudWindow::displayedBarHeights() const { return animation_.barHeights(Clock::now()); }

bool HudWindow::isAnimating() const { return animation_.barsMoving(Clock::now()); }

bool HudWindow::frameTimerActive() const { return frameTimer_->isActive(); }

void HudWindow::hideEvent(QHideEvent* event) {
    frameTimer_->stop();
    QWidget::hideEvent(event);
}

void HudWindow::tick() {
    const Clock::time_point now = Clock::now();
    if (!isVisible() || !animation_.moving(now)) {
        frameTimer_->stop();
        update();
        return;
    }
    animation_.advance(now);
    const auto interval = animation_.frameInterval(now);
    if (frameTimer_->intervalAsDuration() != interval) frameTimer_->setInterval(interval);
    update();
}

void HudWindow::updateShape() {
    if (translucent_ || !animation_.row()) {
        clearMask();
        return;
    }
    // Without a compositor the transparent parts would show black: cut the window to the
    // capsule instead.
    QPainterPath path;
    const QRectF capsule = currentLayout().capsule;
    const double radius = std::min(capsule.width(), capsule.height()) / 2.0;
    path.addRoundedRect(capsule, radius, radius);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void HudWindow::present() {
    const bool translucent = style_.opaque ? false : x11_hints::compositorRunning();
    if (translucent != translucent_) {
        translucent_ = translucent;
        updateShape();
    }
    const bool wasVisible = isVisible();
    if (!wasVisible) show();
    raise();
    if (!wasVisible && (style_.onAllDesktops || style_.skipsWindowCycling))
        x11_hints::makeStickyAndSkipTaskbar(*this);
    if (animation_.moving(Clock::now()) && !frameTimer_->isActive())
        frameTimer_->start(HudRowAnimation::animationFrameTime);
}

void HudWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const std::optional<HudRow>& row = animation_.row();
    if (!row) return;
    const HudTheme hudTheme = theme();
    const HudLayout layout = layoutHudRow(*row, QSizeF(width(), height()), hudTheme);
    paintHudRow(painter, *row, layout, hudTheme, animation_.state(Clock::now()));
}

// ---- QtHudPanel -------------------------------------------------------------------------------

QtHudPanel::QtHudPanel(const HudPanelStyle& style) : window_(std::make_unique<HudWindow>(style)) {}

QtHudPanel::~QtHudPanel() {
    observation_.reset();
    window_->hide();
}

HudRect QtHudPanel::frame() const { return toPortRect(window_->geometry(), desktopBottom()); }

void QtHudPanel::setFrameOrigin(HudPoint origin) {
    const double top = desktopBottom() - origin.y - window_->height();
    window_->move(static_cast<int>(std::lround(origin.x)), static_cast<int>(std::lround(top)));
}

void QtHudPanel::orderFrontRegardless() { window_->present(); }

void QtHudPanel::orderOut() { window_->hide(); }

void QtHudPanel::setContent(const HUDViewModel& viewModel) {
    HudWindow* window = window_.get();
    window->showPhase(viewModel.phase());
    observation_ = viewModel.observe([window](const AppPhase& phase) { window->showPhase(phase); });
}

// ---- QtHudPanelHost ---------------------------------------------------------------------------

std::unique_ptr<HudPanel> QtHudPanelHost::makePanel(const HudPanelStyle& style) {
    return std::make_unique<QtHudPanel>(style);
}

std::vector<HudScreen> QtHudPanelHost::screens() const {
    const double bottom = desktopBottom();
    std::vector<HudScreen> result;
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (primary) result.push_back(portScreen(*primary, bottom));
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen != primary) result.push_back(portScreen(*screen, bottom));
    }
    return result;
}

std::optional<HudScreen> QtHudPanelHost::mainScreen() const {
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) return std::nullopt;
    return portScreen(*primary, desktopBottom());
}

HudPoint QtHudPanelHost::mouseLocation() const { return toPortPoint(QCursor::pos(), desktopBottom()); }

}  // namespace nupo
