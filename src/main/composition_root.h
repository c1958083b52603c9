#pragma once
// The desktop program: picks the Linux platform and the engines, builds the application over
// them and runs the Qt event loop until the user quits.

#include <optional>
#include <string>

namespace nupo {

// Why the desktop program cannot start with this display (nullptr or empty: none is set; or it
// cannot be reached), as one line without its line feed; nullopt when it can.
std::optional<std::string> desktopUnavailableReason(const char* display);

// Runs the tray program; its exit status. A second launch in the same session asks the first
// to open its settings window and returns 0.
int runDesktopProgram(int argc, char** argv);

}  // namespace nupo
