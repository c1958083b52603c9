#pragma once
// The desktop program: picks the Linux platform and the engines, builds the application over
// them and runs the Qt event loop until the user quits.

#include <optional>
#include <string>

#include "core/hotkey/trigger_command.h"

namespace nupo {

// Why the desktop program cannot start with these displays (nullptr or empty: none is set; or
// it cannot be reached), as one line without its line feed; nullopt when it can. A Wayland
// display that answers wins; otherwise the X11 display is tried.
std::optional<std::string> desktopUnavailableReason(const char* display, const char* waylandDisplay);

// How the hold-to-talk keys would reach the program in this session, for the self-check's
// input= field: "evdev", "portal", "command", "x11" or "none".
std::string selfCheckInputPath();

// Runs the tray program; its exit status. A second launch in the same session asks the first
// to open its settings window and returns 0.
int runDesktopProgram(int argc, char** argv);

// `nupo2 --trigger`: hands the command to the nupo 2 running in this session over the session
// bus and returns 0, or says why not on standard error and returns 1.
int runTriggerCommand(TriggerCommand command, bool english);

}  // namespace nupo
