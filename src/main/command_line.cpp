#include "main/command_line.h"

#include <algorithm>

#include "app/self_check/self_check.h"

#ifndef NUPO_VERSION
#define NUPO_VERSION "unknown"
#endif

namespace nupo {

CommandLine CommandLine::parse(std::span<const std::string> arguments) {
    if (containsSelfCheckArgument(arguments)) return {Action::selfCheck, {}};
    const auto has = [&](std::string_view option) {
        return std::find(arguments.begin(), arguments.end(), option) != arguments.end();
    };
    if (has("--help") || has("-h")) return {Action::help, {}};
    if (has("--version")) return {Action::version, {}};
    if (has("--trigger")) {
        CommandLine line{Action::trigger, {}};
        bool named = false;
        for (std::size_t i = 0; i < arguments.size(); ++i) {
            if (arguments[i] == "--english" && !line.english) {
                line.english = true;
            } else if (arguments[i] == "--trigger" && !named && i + 1 < arguments.size()) {
                const auto command = triggerCommandNamed(arguments[++i]);
                if (!command) return {Action::usageError, arguments[i]};
                line.triggerCommand = *command;
                named = true;
            } else {
                return {Action::usageError, arguments[i]};
            }
        }
        return line;
    }
    if (!arguments.empty()) return {Action::usageError, arguments.front()};
    return {Action::runApplication, {}};
}

// Also the source of the manual page (help2man reads it): the lines under "Options:" and
// "Files:" become its OPTIONS and FILES, each indented line an entry.
std::string helpText() {
    std::string text;
    text += "Usage: nupo2 [OPTION]\n";
    text += "  or:  nupo2 --trigger press|release|toggle [--english]\n";
    text += "Push-to-talk dictation for Japanese speakers: hold the trigger key, speak, let go,\n";
    text += "and the text is typed into the focused field. Everything runs on this machine.\n";
    text += "Without an option the desktop application starts in the panel; started again, it\n";
    text += "opens the settings window of the one already running.\n";
    text += "\n";
    text += "Options:\n";
    text += "      --self-check  check the program's core and print one line; exit status 0\n";
    text += "                    when the check passed, 1 when it failed\n";
    text += "      --trigger COMMAND\n";
    text += "                    press, release or toggle the trigger key of the nupo 2 running\n";
    text += "                    in this session, for a key binding of the desktop (toggle: a\n";
    text += "                    press the first time, a release the next); exit status 1 when\n";
    text += "                    none runs\n";
    text += "      --english     with --trigger: dictate in English mode, as Shift does\n";
    text += "  -h, --help        display this help and exit\n";
    text += "      --version     output version information and exit\n";
    text += "\n";
    text += "Files:\n";
    text += "  $XDG_CONFIG_HOME/nupo-2/defaults/     settings\n";
    text += "  $XDG_DATA_HOME/nupo-2/dictionary.txt  your dictionary\n";
    text += "  $XDG_DATA_HOME/nupo-2/models/         speech models\n";
    text += "XDG_CONFIG_HOME is ~/.config and XDG_DATA_HOME ~/.local/share when unset.\n";
    return text;
}

std::string versionText() {
    std::string text;
    text += "nupo2 (nupo 2) " NUPO_VERSION "\n";
    text += "Copyright (C) 2026 the nupo 2 developers.\n";
    text += "License MIT: <https://opensource.org/licenses/MIT>.\n";
    text += "This is free software: you are free to change and redistribute it.\n";
    text += "There is NO WARRANTY, to the extent permitted by law.\n";
    return text;
}

std::string usageErrorText(std::string_view offendingArgument) {
    std::string text(programName);
    if (offendingArgument.starts_with("-")) {
        text += ": unrecognized option '";
    } else {
        text += ": unexpected argument '";
    }
    text += offendingArgument;
    text += "'\nTry 'nupo2 --help' for more information.\n";
    return text;
}

}  // namespace nupo
