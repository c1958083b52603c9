// Installs one speech model with the program's own model manager and downloader, to try them
// against a real model hub:
//
//   model_fetch FOLDER NAME                      a model of the program's catalogue
//   model_fetch FOLDER NAME URL SHA1 SIZE        any file, as a one-model catalogue
//   ... --stop-after BYTES                       cancel once that much has arrived (the next
//                                                run resumes from the partial file)
//
// Prints the progress every 10 % and how the install ended.

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/models/model_manager.h"
#include "core/async/main_loop_executor.h"
#include "core/async/worker_pool.h"
#include "engines/http/curl_http_download.h"

int main(int argc, char** argv) {
    using namespace nupo;
    std::vector<std::string> args;
    std::optional<std::uint64_t> stopAfter;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--stop-after" && i + 1 < argc) {
            stopAfter = std::stoull(argv[++i]);
        } else {
            args.push_back(arg);
        }
    }
    if (args.size() != 2 && args.size() != 5) {
        std::cerr << "usage: model_fetch FOLDER NAME [URL SHA1 SIZE] [--stop-after BYTES]\n";
        return 2;
    }
    SpeechModelCatalogue catalogue = SpeechModelCatalogue::whisperCpp();
    if (args.size() == 5) {
        catalogue = SpeechModelCatalogue({{args[1], std::stoull(args[4]), args[3], args[2], true, true}},
                                         args[1], args[1]);
    }

    MainLoopExecutor executor;
    WorkerPool workers;
    CurlHttpDownload http(workers);
    ModelManager manager(executor, http, args[0], workers, catalogue);
    int lastTenth = -1;
    auto registration = manager.observe([&](const ModelManagerEvent& event) {
        if (const auto* progressed = std::get_if<ModelInstallProgressed>(&event)) {
            const auto& p = progressed->progress;
            const int tenth = static_cast<int>(p.fraction() * 10);
            if (tenth != lastTenth) {
                lastTenth = tenth;
                std::cout << (p.phase == ModelInstallPhase::verifying ? "verifying " : "downloading ")
                          << p.receivedBytes << " / " << p.totalBytes << '\n';
            }
            if (stopAfter && p.receivedBytes >= *stopAfter) manager.cancel(args[1]);
        } else if (const auto* failed = std::get_if<ModelInstallFailed>(&event)) {
            std::cout << "failed: " << failed->message << '\n';
        } else if (std::holds_alternative<ModelInstalled>(event)) {
            std::cout << "installed: " << manager.installedModelFile(args[1])->string() << '\n';
        } else if (std::holds_alternative<ModelInstallCancelled>(event)) {
            std::cout << "cancelled; the partial file stays for the next run\n";
        }
    });
    try {
        executor.runUntilComplete(manager.install(args[1]));
        return 0;
    } catch (const std::exception& error) {
        std::cout << "ended: " << error.what() << '\n';
        return 1;
    }
}
