// Opening the settings window on dictionaries of several sizes, as the application opens it:
// the window at once, the file read on a worker, the editor filled when the read is back. Each
// iteration opens a fresh window on its dictionary tab, runs the event loop until the editor
// holds the file (or the refusal shows), and closes it. Counters:
//
//   longest_step_ms  the longest single turn of the event loop while opening: how long the
//                    window could not answer
//   peak_rss_mb      the process's peak resident memory so far (run one size per process,
//                    with --benchmark_filter, for a figure of that size alone)
//
//   QT_QPA_PLATFORM=offscreen build/default/bench/bench_settings_dictionary
//
// The sizes: a full thousand-term dictionary with comments (64 KB), the largest accepted
// (DictionaryStore::maxFileBytes) and a 50 MB file, which is refused unread. Built with the
// desktop backend only; otherwise the program has no benchmark.

#include <benchmark/benchmark.h>

#ifdef NUPO_BENCH_SETTINGS_DICTIONARY

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>

#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/language_model/local_model_polisher.h"
#include "app/settings/settings_model.h"
#include "app/settings/speech_model_service.h"
#include "core/async/worker_pool.h"
#include "core/dictionary/dictionary_store.h"
#include "platform/fake/fake_accessibility.h"
#include "platform/fake/fake_audio_input.h"
#include "platform/fake/fake_key_value_store.h"
#include "platform/fake/fake_language_model.h"
#include "platform/fake/fake_system_settings.h"
#include "platform/fake/fake_workspace.h"
#include "platform/linux/qt/qt_executor.h"
#include "platform/linux/qt_settings/qt_settings_window.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class NoSpeechModels final : public nupo::SpeechModelService {
public:
    nupo::Task<nupo::SpeechModelStatus> checkModelStatus() override { co_return nupo::SpeechModelStatus{}; }
    nupo::Task<void> downloadModel(std::string) override { co_return; }
};

// Lines as a user writes them: a thousand terms and aliases, the rest comments. Written line
// by line, so that the benchmark itself never holds the file; answers the size written.
std::size_t writeDictionary(const fs::path& file, std::size_t bytes) {
    std::ofstream out(file, std::ios::binary);
    std::size_t written = 0;
    const auto put = [&](const std::string& line) {
        if (written + line.size() > bytes) return false;
        out << line;
        written += line.size();
        return true;
    };
    if (!put(nupo::DictionaryStore::defaultTemplate)) return written;
    for (int i = 0;; ++i) {
        const std::string n = std::to_string(i);
        const std::string line = i >= 1000 ? "# メモ " + n + ": 会議で出た固有名詞をあとで追加する\n"
                                 : i % 2 == 0 ? "渡邊健太" + n + "\n"
                                              : "ふぁいあふぉっくす" + n + " => Firefox" + n + "\n";
        if (!put(line)) return written;
    }
}

double peakResidentMegabytes() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

QApplication& application() {
    static int argc = 1;
    static char name[] = "bench_settings_dictionary";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

void BM_OpenSettingsOnTheDictionary(benchmark::State& state) {
    application();
    const auto bytes = static_cast<std::size_t>(state.range(0));
    const char* tmp = ::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/nupo-bench-settings-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    const fs::path folder(pattern);
    const fs::path file = folder / "dictionary.txt";
    const std::size_t size = writeDictionary(file, bytes);
    const bool accepted = size <= nupo::DictionaryStore::maxFileBytes;

    nupo::QtExecutor executor;
    nupo::fake::FakeKeyValueStore keyValues;
    nupo::DictionaryStore store(file);
    nupo::fake::FakeLanguageModel languageModel;
    nupo::LocalModelPolisher polisher{languageModel};
    NoSpeechModels speechModels;
    nupo::fake::FakeAudioInput audioInput{executor};
    nupo::fake::FakeAccessibility accessibility;
    nupo::fake::FakeWorkspace workspace;
    nupo::fake::FakeSystemSettings systemSettings;
    nupo::WorkerPool workers;
    const nupo::SettingsModelServices services{executor,      keyValues,    store,
                                               polisher,      speechModels, audioInput,
                                               accessibility, workspace,    systemSettings};

    Clock::duration longestStep{};
    for (auto _ : state) {
        nupo::SettingsModel model(services, nupo::AppSettings{}, nupo::SettingsTab::dictionary, nullptr,
                                  nullptr);
        nupo::SettingsWindowStyle style;
        style.title = "nupo 2 設定";
        auto window = std::make_unique<nupo::QtSettingsWindow>(model, style);
        window->makeKeyAndOrderFront();
        model.reloadDictionaryInBackground(true, workers);
        const auto filled = [&] {
            return !model.isLoadingDictionary() &&
                   (accepted ? model.dictionaryRawText().size() == size : model.dictionaryStatusIsError());
        };
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
        while (!filled() && Clock::now() < deadline) {
            const Clock::time_point start = Clock::now();
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
            longestStep = std::max(longestStep, Clock::now() - start);
        }
        // And the layout and painting of what arrived.
        const Clock::time_point start = Clock::now();
        QCoreApplication::processEvents();
        longestStep = std::max(longestStep, Clock::now() - start);
        if (!filled()) state.SkipWithError("the editor was not filled");
        window.reset();
    }
    state.counters["longest_step_ms"] = std::chrono::duration<double, std::milli>(longestStep).count();
    state.counters["peak_rss_mb"] = peakResidentMegabytes();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}
BENCHMARK(BM_OpenSettingsOnTheDictionary)
    ->Arg(64 * 1024)
    ->Arg(static_cast<std::int64_t>(nupo::DictionaryStore::maxFileBytes))
    ->Arg(50 * 1024 * 1024)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

#endif  // NUPO_BENCH_SETTINGS_DICTIONARY
