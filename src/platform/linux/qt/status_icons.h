#pragma once
// The panel icon's pictures: the desktop's icon theme by name where it has the icon, otherwise
// drawn here, so that the icon shows on any theme and any panel colour.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QStringList>

#include "app/ports/status_item.h"

namespace nupo {

// Theme names tried in order, the monochrome ones first (they follow the panel's colours).
QStringList themeIconNames(StatusSymbol symbol);

// Drawn in `foreground` with a thin `halo` around every stroke, which keeps the shape visible
// on panels of either brightness. `size` in device pixels.
QPixmap drawnStatusIcon(StatusSymbol symbol, int size, const QColor& foreground, const QColor& halo);

// The icon for `symbol`: a theme icon when one with pixels exists and `useTheme`, else the drawn
// one in the application palette's text colour. Never null.
QIcon statusIcon(StatusSymbol symbol, bool useTheme = true);

}  // namespace nupo
