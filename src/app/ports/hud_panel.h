#pragma once
// The floating panel of the HUD and the screens it is placed on. Geometry is in points in one
// global space with the origin at the bottom left and y growing upwards, across all screens.
// A backend whose y grows downwards converts with the top T of the whole desktop: a rectangle
// at (x, top, w, h) becomes (x, T - top - h, w, h), a pointer at (x, y) becomes (x, T - y).
// The panel's look is drawn by the backend from the view model it is handed; the controller
// decides only when it is shown, moved and hidden.
//
// Main thread only.

#include <memory>
#include <optional>
#include <vector>

namespace nupo {

class HUDViewModel;

struct HudPoint {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const HudPoint&) const = default;
};

struct HudSize {
    double width = 0.0;
    double height = 0.0;
    bool operator==(const HudSize&) const = default;
};

struct HudRect {
    HudPoint origin;
    HudSize size;

    double minX() const noexcept { return origin.x; }
    double minY() const noexcept { return origin.y; }
    double maxX() const noexcept { return origin.x + size.width; }
    double maxY() const noexcept { return origin.y + size.height; }
    double midX() const noexcept { return origin.x + size.width * 0.5; }
    double midY() const noexcept { return origin.y + size.height * 0.5; }

    // Whether the pointer at `point` is on this rectangle. With y growing upwards a pointer
    // position names the pixel below it, so the left and top edges belong to the rectangle
    // and the right and bottom edges to its neighbours: side by side or stacked screens
    // never both claim the pointer.
    bool containsPointer(HudPoint point) const noexcept {
        return point.x >= minX() && point.x < maxX() && point.y > minY() && point.y <= maxY();
    }

    bool operator==(const HudRect&) const = default;
};

struct HudScreen {
    HudRect frame;
    // The frame without the desktop's panels and docks (on X11: the _NET_WORKAREA part of it).
    HudRect visibleFrame;
    bool operator==(const HudScreen&) const = default;
};

// How the panel is made. The defaults are the HUD's: a small borderless window above normal
// windows on every desktop, that never takes the focus or activates the program when shown,
// lets clicks through to what is below, and keeps a shadow on a transparent background.
struct HudPanelStyle {
    // The panel's size; a backend makes it larger where a long message needs it (the row's
    // growth, hud_content.h), and `frame()` always tells the size it has now.
    HudSize contentSize{380.0, 66.0};
    bool activatesOnShow = false;
    bool floatsAboveWindows = true;
    bool onAllDesktops = true;
    bool skipsWindowCycling = true;  // not in Alt+Tab or the task bar
    bool besideFullScreenWindows = true;
    bool ignoresMouseEvents = true;
    bool opaque = false;  // background fully transparent
    bool hasShadow = true;
    bool hidesWhenAppInactive = false;

    bool operator==(const HudPanelStyle&) const = default;
};

class HudPanel {
public:
    virtual ~HudPanel() = default;

    // Origin and size in global coordinates.
    virtual HudRect frame() const = 0;
    // Moves the panel; its size stays.
    virtual void setFrameOrigin(HudPoint origin) = 0;
    // Puts the panel on screen above the windows of every program, without activating this one
    // or taking the keyboard focus.
    virtual void orderFrontRegardless() = 0;
    // Takes the panel off the screen; it can be shown again.
    virtual void orderOut() = 0;
    // What to draw: the panel observes `viewModel` from now on and redraws on each of its
    // changes, filling the panel. The view model outlives the panel.
    virtual void setContent(const HUDViewModel& viewModel) = 0;
};

class HudPanelHost {
public:
    virtual ~HudPanelHost() = default;

    // A new panel, not on screen yet, at origin (0, 0). Never null.
    virtual std::unique_ptr<HudPanel> makePanel(const HudPanelStyle& style) = 0;
    // The screens in the platform's order (the primary one first where it has one).
    virtual std::vector<HudScreen> screens() const = 0;
    // The screen the user is working on (the one with the focused window), if any is known.
    virtual std::optional<HudScreen> mainScreen() const = 0;
    // Where the mouse pointer is now.
    virtual HudPoint mouseLocation() const = 0;
};

}  // namespace nupo
