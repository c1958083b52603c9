#pragma once
// Turns the HUD's row (app/hud/hud_content.h) into geometry and pixels: the capsule, the
// elements side by side with their spacings and paddings, texts wrapped and elided, the dot,
// badge, level bars, spinner and symbols. Pure drawing: the window is qt_hud_panel.h's.

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <vector>

#include "app/hud/hud_content.h"

class QPainter;

namespace nupo {

// The desktop's shades of the HUD's colour roles and its fonts.
struct HudTheme {
    bool dark = false;
    // The capsule is drawn over a transparent window (a compositor blends it with what is
    // below); without one the window is cut to the capsule's shape and filled opaque.
    bool translucent = true;
    QColor text{Qt::black};  // primary label
    QColor window{Qt::white};
    // Logical dots per inch of the surface drawn on: the HUD's sizes are pixels, Qt's fonts
    // points.
    double dpi = 96.0;
    // Tried in order for every glyph: the desktop's sans serif, then CJK faces.
    QStringList families;

    static HudTheme fromPalette(const QPalette& palette, double dpi, bool translucent);

    QColor color(const HudColor& color) const;
    QFont font(const HudFont& font) const;
    // The capsule's fill (the thinnest translucent material: the window colour, mostly opaque).
    QColor material() const;
};

// Where everything of one row goes, in the panel's coordinates (y down).
struct HudElementLayout {
    QRectF frame;
    // The text lines as drawn: a Label's wrapped lines, a TwoLines block's two lines, a Badge's
    // text.
    QStringList lines;
    // Whether a text did not fit and lost its end to "…".
    bool elided = false;
    // Whether a web address, a path or a word had to be broken to fit.
    bool brokenInside = false;
};

struct HudLayout {
    QRectF capsule;
    std::vector<HudElementLayout> elements;  // one per element of the row, in order
};

// The capsule holds the row with its paddings, centred in `panel`; it is never wider or
// taller than the panel, and texts that do not fit are wrapped (labels, up to their line
// limit, and a few lines more in a panel as wide as the row lets it grow) and elided.
HudLayout layoutHudRow(const HudRow& row, QSizeF panel, const HudTheme& theme);

// The panel that shows `row` whole: `minimum` when it fits there (a row that may not grow
// always does), else as much wider as it
// needs within the row's growth (so that nothing is elided and no address, path or word is
// broken), and tall enough for the capsule with room for its shadow.
QSizeF hudPanelSize(const HudRow& row, QSizeF minimum, const HudTheme& theme);

// What moves on its own: the bar heights as they are now in their 0.06 s animation (empty:
// the row's own heights) and the spinner's turn in twelfths.
struct HudAnimationState {
    std::vector<double> barHeights;
    int spinnerStep = 0;
};

void paintHudRow(QPainter& painter, const HudRow& row, const HudLayout& layout, const HudTheme& theme,
                 const HudAnimationState& animation);

// Digits as wide as the widest digit, so a running time does not jitter.
double tabularTextWidth(const QString& text, const QFont& font);

inline constexpr double hudSpinnerSize = 16.0;
// Above and below a capsule that has outgrown the panel's own height.
inline constexpr double hudShadowMargin = 8.0;
inline constexpr double hudSymbolSizePerPoint = 16.0 / 13.0;
inline constexpr int hudSpinnerSpokes = 12;

}  // namespace nupo
