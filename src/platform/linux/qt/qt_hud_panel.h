#pragma once
// The HUD's window and the screens it goes on. The window is frameless, stays above other
// windows on every desktop, never takes the focus or shows in the task bar, and lets clicks
// through; it draws the view model's phase (hud_drawing.h) on a transparent background, or
// cut to the capsule's shape where no compositor blends windows.
//
// Geometry crosses the port in its global points with y growing upwards (hud_panel.h); Qt's
// logical pixels with y growing downwards are turned over at the bottom edge of the whole
// desktop (the lowest screen edge).
//
// GUI thread only; needs the QApplication.

#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "app/hud/hud_content.h"
#include "app/ports/hud_panel.h"
#include "app/ports/registration.h"
#include "platform/linux/qt/hud_animation.h"
#include "platform/linux/qt/hud_drawing.h"

class QTimer;

namespace nupo {

// The turning point of the two y axes: the bottom edge of the lowest screen, in Qt's
// coordinates.
double desktopBottom();
HudRect toPortRect(const QRect& rect, double bottom);
HudPoint toPortPoint(const QPoint& point, double bottom);

// The window itself, visible to tests.
class HudWindow final : public QWidget {
public:
    explicit HudWindow(const HudPanelStyle& style);
    ~HudWindow() override;

    void showPhase(const AppPhase& phase);
    // What is drawn now (nullopt: nothing) and where.
    const std::optional<HudRow>& row() const noexcept { return animation_.row(); }
    HudLayout currentLayout() const;
    HudTheme theme() const;
    // The bar heights drawn at this moment of their animation.
    std::vector<double> displayedBarHeights() const;
    bool isAnimating() const;
    // Whether the frame timer runs (only while something moves on screen).
    bool frameTimerActive() const;
    // Whether a compositor blends the window (checked on every show).
    bool translucent() const noexcept { return translucent_; }
    // Puts the window on screen without activating it, above the others.
    void present();

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // At least the style's size, larger for a long message (hud_drawing.h).
    void fitToRow();
    void tick();
    void updateShape();
    void applyWindowManagerHints();

    HudPanelStyle style_;
    bool translucent_ = true;
    HudRowAnimation animation_;
    // Runs only while something moves: a bar animation or a spinner on screen.
    std::unique_ptr<QTimer> frameTimer_;
};

class QtHudPanel final : public HudPanel {
public:
    explicit QtHudPanel(const HudPanelStyle& style);
    ~QtHudPanel() override;

    HudRect frame() const override;
    void setFrameOrigin(HudPoint origin) override;
    void orderFrontRegardless() override;
    void orderOut() override;
    void setContent(const HUDViewModel& viewModel) override;

    HudWindow& window() { return *window_; }

private:
    std::unique_ptr<HudWindow> window_;
    Registration observation_;
};

class QtHudPanelHost final : public HudPanelHost {
public:
    std::unique_ptr<HudPanel> makePanel(const HudPanelStyle& style) override;
    std::vector<HudScreen> screens() const override;
    // The primary screen: the one the desktop puts new windows on.
    std::optional<HudScreen> mainScreen() const override;
    HudPoint mouseLocation() const override;
};

}  // namespace nupo
