#pragma once
// The HUD on a Wayland compositor with a layer shell (sway, KDE, Hyprland): an overlay layer
// surface that takes no keyboard focus and no pointer input (an empty input region), anchored
// to the bottom of the output the compositor gives it (the focused one; a new surface is made
// for every show, so it follows the focus), and centred there. Its pixels are painted with Qt
// (hud_drawing.h) into shared memory.
//
// The compositor places the surface, not the port's global coordinates: the panel keeps of its
// origin only the height above the usable bottom edge of the screen it lies on (the controller's
// margin), and frame() tells the origin it was given. The pointer's position is not told to
// clients, so mouseLocation() is the middle of the first output and mainScreen() unknown.
//
// Its own connection to the compositor, read on the Qt event loop of the main thread. Main
// thread only; needs the QGuiApplication (fonts and palette), on any Qt platform.

#include <QImage>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ports/hud_panel.h"
#include "app/ports/registration.h"
#include "platform/linux/qt/hud_animation.h"
#include "platform/linux/wayland_hud/layer_placement.h"

namespace nupo {

namespace layer_hud {
class Display;
}

class LayerShellHudPanel;

class LayerShellHudPanelHost final : public HudPanelHost {
public:
    // Connects to `displayName` (empty: $WAYLAND_DISPLAY). Never throws: when there is no
    // display or it lacks what the HUD needs, available() is false and unavailableReason() says
    // why, and panels made anyway show nothing.
    explicit LayerShellHudPanelHost(const std::string& displayName = {});
    LayerShellHudPanelHost(const LayerShellHudPanelHost&) = delete;
    LayerShellHudPanelHost& operator=(const LayerShellHudPanelHost&) = delete;
    ~LayerShellHudPanelHost() override;

    // Whether the HUD can be shown here (a layer shell, shared memory, an output); it stays false
    // once the connection is lost.
    bool available() const;
    std::string unavailableReason() const;

    std::unique_ptr<HudPanel> makePanel(const HudPanelStyle& style) override;
    std::vector<HudScreen> screens() const override;
    std::optional<HudScreen> mainScreen() const override;
    HudPoint mouseLocation() const override;

    // For tests: the outputs as the compositor described them, and a round trip after which
    // every request so far has been handled and its events dispatched.
    std::vector<layer_hud::OutputGeometry> outputs() const;
    bool roundtrip();

private:
    std::shared_ptr<layer_hud::Display> display_;
};

class LayerShellHudPanel final : public HudPanel {
public:
    LayerShellHudPanel(std::shared_ptr<layer_hud::Display> display, const HudPanelStyle& style);
    LayerShellHudPanel(const LayerShellHudPanel&) = delete;
    LayerShellHudPanel& operator=(const LayerShellHudPanel&) = delete;
    ~LayerShellHudPanel() override;

    HudRect frame() const override;
    void setFrameOrigin(HudPoint origin) override;
    void orderFrontRegardless() override;
    void orderOut() override;
    void setContent(const HUDViewModel& viewModel) override;

    // For tests.
    // On screen: the compositor has configured the surface and a frame went out.
    bool mapped() const;
    // The height above the usable bottom edge asked for.
    double bottomMargin() const;
    // The scale the last frame was drawn at, and its buffer's size in pixels.
    std::int32_t scale() const;
    layer_hud::SurfaceSize bufferSize() const;
    // Buffer pairs made so far, and frames committed.
    std::size_t bufferAllocations() const;
    std::size_t framesDrawn() const;
    const std::optional<HudRow>& row() const;
    // A copy of the last frame's pixels.
    QImage lastFrame() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    Registration observation_;
};

}  // namespace nupo
