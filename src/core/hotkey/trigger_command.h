#pragma once
// The trigger as a command from outside the keyboard: a compositor's key binding running
// `nupo2 --trigger press|release|toggle` where no program may watch the keys themselves.

#include <optional>
#include <string_view>

namespace nupo {

enum class TriggerCommand {
    press,    // as the trigger key going down
    release,  // as it coming up
    toggle,   // a press when the trigger is up, a release when it is down (one key, two taps)
};

// "press", "release", "toggle"; nullopt for anything else.
std::optional<TriggerCommand> triggerCommandNamed(std::string_view name) noexcept;
std::string_view nameOf(TriggerCommand command) noexcept;

}  // namespace nupo
