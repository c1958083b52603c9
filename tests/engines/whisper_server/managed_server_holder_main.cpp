// Starts a managed whisper-server (the fake one) through the child guard, prints its process
// id once it answers, and then waits to be killed: the test kills us outright and checks that
// the server does not outlive us.
//
//   managed_server_holder PROGRAM GUARD MODEL

#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "core/async/main_loop_executor.h"
#include "engines/whisper_server/managed_whisper_server.h"
#include "platform/linux/process/process_launcher.h"

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    nupo::MainLoopExecutor executor;
    nupo::WorkerPool workers;
    nupo::ProcessLauncher launcher;
    const std::filesystem::path model = argv[3];
    nupo::WhisperModelSource models{[model] { return std::optional<std::filesystem::path>(model); },
                                    [](const nupo::SpeechLanguage&) { return false; }, nullptr};
    nupo::ManagedWhisperServerOptions options;
    options.program = argv[1];
    options.childGuard = std::filesystem::path(argv[2]);
    options.pollInterval = std::chrono::milliseconds(20);
    nupo::ManagedWhisperServer server(executor, workers, launcher, models, options);
    try {
        executor.runUntilComplete(server.ready());
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
    std::cout << *server.processId() << std::endl;
    for (;;) pause();
}
