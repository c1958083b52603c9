#pragma once
// The program as a desktop application: whether it shows up as a regular application (in the
// task bar and window switcher, with its main menu) or only as its panel icon, bringing it to
// the front, its main menu, and ending it.
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <vector>

#include "app/ports/menu.h"

namespace nupo {

// The values are the platform's.
enum class ActivationPolicy : std::uint8_t {
    regular = 0,    // a window-owning application with task-bar entry and main menu
    accessory = 1,  // only the panel icon
};

class Application {
public:
    virtual ~Application() = default;

    virtual void setActivationPolicy(ActivationPolicy policy) = 0;
    // Brings the program to the front even when another application is active.
    virtual void activateIgnoringOtherApps() = 0;
    // Installs the main menu. Standard actions (isStandardAction) go to the focused window or
    // field; the others are handed to `itemChosen`.
    virtual void setMainMenu(std::vector<MenuItem> items,
                             std::function<void(const MenuItem&)> itemChosen) = 0;
    // Asks the program to end: the event loop stops after the owner's termination has run.
    virtual void terminate() = 0;
};

}  // namespace nupo
