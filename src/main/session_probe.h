#pragma once
// What this session offers the desktop plan (desktop_plan.h), asked of the environment: the
// displays named by WAYLAND_DISPLAY and DISPLAY, the compositor's globals, /dev/input, the
// session bus (its portal, the accessibility bus's switch, a StatusNotifierItem host) and
// SWAYSOCK. Each question has a short time limit; nothing is changed anywhere.

#include <filesystem>

#include "main/desktop_plan.h"

namespace nupo {

// `inputFolder` is where the kernel's input devices are (/dev/input).
SessionOffer probeSession(const std::filesystem::path& inputFolder = "/dev/input");

// Whether the Wayland display `name` (nullptr: $WAYLAND_DISPLAY) answers. Without a runtime
// folder a relative name cannot be found, and libwayland is not asked (it would complain on
// standard error).
bool waylandDisplayAnswers(const char* name);

// Whether some event device under `folder` opens read-only, or all of them refuse us.
SessionOffer::InputDevices probeInputDevices(const std::filesystem::path& folder);

}  // namespace nupo
