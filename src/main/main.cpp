// nupo2: the program entry. "--self-check" anywhere among the arguments runs the self-check and
// exits with its status; --help and --version print and exit 0; without arguments the desktop
// program starts (composition_root.h) when this build has it and there is a display.

#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "app/self_check/self_check.h"
#include "core/async/main_loop_executor.h"
#include "core/io/user_folders.h"
#include "core/model/file_key_value_store.h"
#include "main/command_line.h"
#ifdef NUPO_HAVE_DESKTOP
#include "main/composition_root.h"
#endif
#include "engines/none/null_language_model.h"
#include "engines/none/null_speech_recognizer.h"

namespace {

int runSelfCheckProgram() {
    try {
        nupo::MainLoopExecutor mainLoop;
        const nupo::UserFolders folders = nupo::UserFolders::fromEnvironment();
        nupo::FileKeyValueStore settingsStore(folders.settingsFolder());
        nupo::NullSpeechRecognizer speechRecognizer;
        nupo::NullLanguageModel languageModel;
#ifdef NUPO_HAVE_DESKTOP
        const std::string inputPath = nupo::selfCheckInputPath();
#else
        const std::string inputPath = "none";
#endif
        const std::int32_t status = mainLoop.runUntilComplete(nupo::runSelfCheck(
            nupo::SelfCheckEnvironment{settingsStore, speechRecognizer, languageModel,
                                       folders.temporaryDirectory, std::cout, std::cerr, inputPath}));
        return static_cast<int>(status);
    } catch (const std::exception& error) {
        std::cout.flush();
        std::cerr << "self-check failed: " << error.what() << '\n' << std::flush;
        return 1;
    } catch (...) {
        std::cout.flush();
        std::cerr << "self-check failed: unknown error\n" << std::flush;
        return 1;
    }
}

// The program sits in the tray for days between short bursts of work on a few threads. glibc's
// defaults suit the opposite: an arena per thread (up to 8 per core) and a threshold for
// giving large blocks back that rises each time one is freed, so every dictation's buffers
// (the recording's samples, the WAV, the answers) stayed resident after it, a little more each
// time. Two arenas, and large blocks always mapped and returned at once.
void keepTheHeapSmallAtRest() {
    mallopt(M_ARENA_MAX, 2);
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
}

}  // namespace

int main(int argc, char** argv) {
    keepTheHeapSmallAtRest();
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const nupo::CommandLine commandLine = nupo::CommandLine::parse(arguments);
    switch (commandLine.action) {
        case nupo::CommandLine::Action::selfCheck: return runSelfCheckProgram();
        case nupo::CommandLine::Action::help: std::cout << nupo::helpText() << std::flush; return 0;
        case nupo::CommandLine::Action::version: std::cout << nupo::versionText() << std::flush; return 0;
        case nupo::CommandLine::Action::usageError:
            std::cerr << nupo::usageErrorText(commandLine.offendingArgument) << std::flush;
            return 2;
        case nupo::CommandLine::Action::runApplication: break;
        case nupo::CommandLine::Action::trigger:
#ifdef NUPO_HAVE_DESKTOP
            return nupo::runTriggerCommand(commandLine.triggerCommand, commandLine.english);
#else
            std::cerr << "nupo2: --trigger needs the desktop application, which is not part of this build\n";
            return 2;
#endif
    }

#ifdef NUPO_HAVE_DESKTOP
    if (const auto reason =
            nupo::desktopUnavailableReason(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"))) {
        std::cerr << nupo::programName << ": " << *reason << '\n' << std::flush;
        return 2;
    }
    return nupo::runDesktopProgram(argc, argv);
#else
    std::cerr << "nupo2: the desktop application is not part of this build; only --self-check, --help and "
                 "--version are available\n";
    return 2;
#endif
}
