#pragma once
// What the program was asked to do on its command line.

#include <span>
#include <string>
#include <string_view>

#include "core/hotkey/trigger_command.h"

namespace nupo {

struct CommandLine {
    enum class Action { runApplication, selfCheck, help, version, usageError, trigger };

    Action action = Action::runApplication;
    // For usageError: the argument that was not understood.
    std::string offendingArgument;
    // For trigger: `--trigger COMMAND [--english]`.
    TriggerCommand triggerCommand = TriggerCommand::press;
    bool english = false;

    // "--self-check" anywhere wins over everything else, whatever else is there; then --help,
    // then --version; then `--trigger COMMAND` with at most `--english` beside it; any other
    // argument is a usage error.
    static CommandLine parse(std::span<const std::string> arguments);
};

inline constexpr std::string_view programName = "nupo2";

// GNU-style texts, each ending in a line feed.
std::string helpText();
std::string versionText();
std::string usageErrorText(std::string_view offendingArgument);

}  // namespace nupo
