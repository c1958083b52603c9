// The real nupo2 at rest, looked at from outside inside the private desktop session: started
// with private folders and its speech engine at a whisper-server stand-in on 127.0.0.1, then
//
//   rss_after_start_mb        resident memory once it has started (tray icon, HUD, tokenizer);
//                             rss_anon_* is its own memory, rss_file_* pages of its libraries
//   rss_after_first_mb        after the first dictation (GStreamer's plugins are loaded)
//   idle_wakeups              context switches of all its threads over the idle period, with
//   idle_wakeups_per_s        the settings window closed (voluntary + involuntary, from
//                             /proc/PID/task/*/status); the label names the threads that woke
//   rss_after_dictations_mb   after 20 dictations (speech into the virtual microphone while
//   rss_growth_mb             Super_R is held with XTest, pasted into a zenity entry)
//   rss_after_more_mb         after 20 more: what keeps growing would show here
//
//   scripts/desktop-session build/default/bench/bench_desktop_idle
//
// NUPO_BENCH_IDLE_SECONDS sets the idle period (default 60), NUPO_BENCH_DICTATIONS the
// dictations of each round (default 20), NUPO_BENCH_SMAPS_DIR a folder for the program's
// /proc/PID/smaps at each measurement. Built with the desktop backend and cpp-httplib only.

#include <benchmark/benchmark.h>

#ifdef NUPO_BENCH_DESKTOP_IDLE

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/model/engine_settings.h"
#include "core/model/file_key_value_store.h"
#include "core/model/uuid.h"
#include "e2e/support/whisper_stand_in.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace nupo;
using namespace std::chrono_literals;

int environmentNumber(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text && std::atoi(text) > 0 ? std::atoi(text) : fallback;
}

pid_t spawn(std::vector<std::string> argv, const std::map<std::string, std::string>& extra,
            const fs::path& errors = "/dev/null") {
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        if (!extra.count(text.substr(0, text.find('=')))) env.push_back(text);
    }
    for (const auto& [name, value] : extra) env.push_back(name + "=" + value);
    std::vector<char*> envPointers;
    for (auto& entry : env) envPointers.push_back(entry.data());
    envPointers.push_back(nullptr);
    std::vector<char*> pointers;
    for (auto& argument : argv) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    if (posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), envPointers.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void endProcess(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(50ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

double statusValue(const fs::path& status, const std::string& key) {
    std::ifstream in(status);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1));
    }
    return 0;
}

double residentMegabytes(pid_t pid, const char* key = "VmRSS") {
    return statusValue("/proc/" + std::to_string(pid) + "/status", key) / 1024.0;
}

// Resident memory, and how much of it is the process's own (heap, stacks) rather than pages of
// its libraries' files.
// With NUPO_BENCH_SMAPS_DIR, the mappings behind the figures go to smaps_<when> there.
void recordMemory(benchmark::State& state, pid_t pid, const std::string& when) {
    state.counters["rss_" + when + "_mb"] = residentMegabytes(pid);
    state.counters["rss_anon_" + when + "_mb"] = residentMegabytes(pid, "RssAnon");
    state.counters["rss_file_" + when + "_mb"] = residentMegabytes(pid, "RssFile");
    if (const char* folder = std::getenv("NUPO_BENCH_SMAPS_DIR")) {
        std::ofstream(fs::path(folder) / ("smaps_" + when))
            << readFile("/proc/" + std::to_string(pid) + "/smaps");
    }
}

// Context switches per thread ("name/tid" -> count).
std::map<std::string, double> switchesByThread(pid_t pid) {
    std::map<std::string, double> switches;
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::string name = readFile(task.path() / "comm");
        if (!name.empty() && name.back() == '\n') name.pop_back();
        const fs::path status = task.path() / "status";
        switches[name + "/" + task.path().filename().string()] =
            statusValue(status, "voluntary_ctxt_switches") +
            statusValue(status, "nonvoluntary_ctxt_switches");
    }
    return switches;
}

void BM_IdleProgram(benchmark::State& state) {
    if (!std::getenv("DISPLAY") || !std::getenv("PULSE_SERVER")) {
        state.SkipWithError("run inside scripts/desktop-session");
        return;
    }
    const int idleSeconds = environmentNumber("NUPO_BENCH_IDLE_SECONDS", 60);
    const int dictations = environmentNumber("NUPO_BENCH_DICTATIONS", 20);

    const fs::path root = fs::temp_directory_path() / ("nupo-bench-idle-" + Uuid::random().toString());
    for (const char* folder : {"home", "config", "data", "tmp"}) fs::create_directories(root / folder);
    e2e::WhisperStandIn engine;
    engine.setReply({200, "えーと、ベンチマークのテストです", {}});
    EngineSettings settings;
    settings.speechEngine = SpeechEngineKind::whisperServer;
    settings.speechServerUrl = engine.baseUrl();
    FileKeyValueStore store(root / "config" / "nupo-2" / "defaults");
    settings.save(store);
    const fs::path speech = root / "speech.wav";
    if (std::system(("espeak-ng -v ja -w '" + speech.string() + "' 'ベンチマークのテストです'").c_str()) !=
        0) {
        throw std::runtime_error("espeak-ng could not make the speech");
    }
    if (std::system(
            "gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus --method "
            "org.freedesktop.DBus.Properties.Set org.a11y.Status IsEnabled '<true>' >/dev/null 2>&1") != 0) {
        throw std::runtime_error("the accessibility bus could not be turned on");
    }

    const fs::path log = root / "nupo2.log";
    const pid_t program = spawn({NUPO2_EXECUTABLE},
                                {{"HOME", (root / "home").string()},
                                 {"XDG_CONFIG_HOME", (root / "config").string()},
                                 {"XDG_DATA_HOME", (root / "data").string()},
                                 {"TMPDIR", (root / "tmp").string()}},
                                log);
    // Started: it has said which engines it uses; then it settles (the tokenizer loads).
    for (int i = 0; i < 200 && readFile(log).find("language model:") == std::string::npos; ++i) {
        std::this_thread::sleep_for(50ms);
    }
    std::this_thread::sleep_for(3s);
    recordMemory(state, program, "after_start");

    const auto before = switchesByThread(program);
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    const auto after = switchesByThread(program);
    double wakeups = 0;
    std::vector<std::pair<double, std::string>> busiest;
    for (const auto& [thread, count] : after) {
        const auto it = before.find(thread);
        const double woke = count - (it == before.end() ? 0 : it->second);
        wakeups += woke;
        if (woke > 0) busiest.emplace_back(woke, thread);
    }
    std::sort(busiest.rbegin(), busiest.rend());
    std::string label;
    for (std::size_t i = 0; i < busiest.size() && i < 6; ++i) {
        label += busiest[i].second + ":" + std::to_string(static_cast<int>(busiest[i].first)) + " ";
    }
    state.counters["idle_wakeups"] = wakeups;
    state.counters["idle_wakeups_per_s"] = wakeups / idleSeconds;
    state.counters["threads"] = static_cast<double>(after.size());

    // Dictations into someone else's field.
    const pid_t field = spawn({"zenity", "--entry", "--title=benchmark field", "--text=dictation"}, {});
    std::this_thread::sleep_for(2s);
    Display* keys = XOpenDisplay(nullptr);
    const KeyCode trigger = keys ? XKeysymToKeycode(keys, XK_Super_R) : 0;
    std::size_t heard = 0;
    auto dictate = [&](int count) {
        for (int i = 0; i < count && keys; ++i) {
            const pid_t voice = spawn({"paplay", "--device=micfeed", speech.string()}, {});
            XTestFakeKeyEvent(keys, trigger, True, CurrentTime);
            XFlush(keys);
            std::this_thread::sleep_for(1200ms);
            XTestFakeKeyEvent(keys, trigger, False, CurrentTime);
            XFlush(keys);
            if (engine.waitForRequests(heard + 1, 5s)) ++heard;
            // Pasted, the clipboard back, the HUD gone.
            std::this_thread::sleep_for(1500ms);
            endProcess(voice);
        }
    };
    // The first one loads the recorder's, encoder's and decoder's GStreamer plugins.
    dictate(1);
    recordMemory(state, program, "after_first");
    dictate(dictations - 1);
    const double afterDictations = residentMegabytes(program);
    recordMemory(state, program, "after_dictations");
    dictate(dictations);
    std::this_thread::sleep_for(3s);
    const double afterMore = residentMegabytes(program);
    recordMemory(state, program, "after_more");
    state.counters["rss_growth_mb"] = afterMore - afterDictations;
    state.counters["dictations_heard"] = static_cast<double>(heard);
    for (auto _ : state) {
        // Measured above; one pass for the framework.
    }
    state.SetLabel(label);

    if (keys) XCloseDisplay(keys);
    endProcess(field);
    endProcess(program);
    fs::remove_all(root);
}

BENCHMARK(BM_IdleProgram)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

#endif
