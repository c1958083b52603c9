#pragma once
// What the desktop tests do from outside the program, through the X server of the session:
// click and type (xdotool), read window properties (xprop) and take screenshots
// (ImageMagick's import).

#include <QPoint>
#include <QRect>
#include <filesystem>
#include <string>

class QWidget;

namespace nupo::testing {

// Runs `command` with /bin/sh and returns its standard output; throws when it fails.
std::string runCommand(const std::string& command);

// A left click at a point of the screen, and at the middle of a widget.
void clickOnScreen(QPoint at);
void clickOnScreen(const QWidget& widget);
// Types ASCII text, or presses a key combination in xdotool's words ("Return", "ctrl+s").
void typeOnScreen(const std::string& text);
void pressOnScreen(const std::string& keys);

// One property of a window as xprop prints it.
std::string windowProperty(const QWidget& window, const std::string& property);
// The window manager's frame around a top-level window: left, right, top, bottom.
struct FrameExtents {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
};
FrameExtents frameExtents(const QWidget& window);

// The screen's pixels within `area` (global coordinates) into a PNG file.
void screenshot(const QRect& area, const std::filesystem::path& file);
// How many different colours an image has (1 for a blank one).
int colourCount(const std::filesystem::path& file);

}  // namespace nupo::testing
