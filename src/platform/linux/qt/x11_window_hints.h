#pragma once
// The few EWMH requests Qt has no API for, sent over Qt's own X connection. Each does nothing
// when the program is not on X11.

#include <cstdint>

class QWidget;

namespace nupo::x11_hints {

// Whether a compositing manager blends windows (someone owns _NET_WM_CM_S<screen>).
bool compositorRunning();
// Asks the window manager to activate `window` as a pager would (source 2), which
// focus-stealing prevention lets pass: the user asked for it elsewhere (the panel icon, a
// second launch).
void requestActivation(QWidget& window);
// On every desktop, and neither in the task bar nor in the pager (for a mapped window).
void makeStickyAndSkipTaskbar(QWidget& window);

}  // namespace nupo::x11_hints
