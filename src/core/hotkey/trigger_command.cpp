#include "core/hotkey/trigger_command.h"

namespace nupo {

std::optional<TriggerCommand> triggerCommandNamed(std::string_view name) noexcept {
    for (TriggerCommand command : {TriggerCommand::press, TriggerCommand::release, TriggerCommand::toggle}) {
        if (name == nameOf(command)) return command;
    }
    return std::nullopt;
}

std::string_view nameOf(TriggerCommand command) noexcept {
    switch (command) {
        case TriggerCommand::press: return "press";
        case TriggerCommand::release: return "release";
        case TriggerCommand::toggle: return "toggle";
    }
    return {};
}

}  // namespace nupo
