// Whole dictations through the application on the real desktop backend, inside the private
// desktop session: the application as the program builds it (Qt executor, X11 keys and
// clipboard, AT-SPI focus, GStreamer microphone, the Qt HUD and tray) with an instant speech
// engine, the trigger held with XTest over a connection of the benchmark's own while speech
// plays into the virtual microphone, and a zenity entry holding the focus. Each dictation
// gives, as counters (median, p90 and max in milliseconds over the dictations):
//
//   press_to_first_buffer  trigger press (XTest) -> the recorder's first captured buffer
//   press_to_hud_visible   trigger press -> the HUD window viewable on the X server
//   release_to_ctrl_v      trigger release -> the synthetic Ctrl+V posted
//   engine_to_ctrl_v       the engine's answer -> Ctrl+V down (pipeline, focus check,
//                          clipboard save and write, and the paste's own 8 ms wait)
//   engine_to_keys_done    the same to the last key posted (Ctrl+V up, after the 4 ms hold)
//   main_loop_stall        the longest single turn of the main loop from the press until the
//                          user's clipboard is back: how long the main thread was kept from
//                          drawing and from answering the desktop (the goal is one frame, 16 ms)
//   stall_starting         the same from the press to the recorder's first buffer,
//   stall_recording        from there to the release,
//   stall_finishing        and from the release until the clipboard is back
//
// and the process's resident memory after start-up and after the dictations (rss_*_mb).
//
//   scripts/desktop-session build/default/bench/bench_desktop_dictation
//
// NUPO_BENCH_DICTATIONS sets the number of dictations (default 20). Built with the desktop
// backend only; otherwise the program has no benchmark.

#include <benchmark/benchmark.h>

#ifdef NUPO_BENCH_DESKTOP

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/app_delegate.h"
#include "core/dictionary/mecab_tokenizer.h"
#include "core/io/user_folders.h"
#include "core/model/file_key_value_store.h"
#include "core/model/uuid.h"
#include "engines/none/null_language_model.h"
#include "platform/linux/desktop/linux_accessibility.h"
#include "platform/linux/desktop/linux_secure_input.h"
#include "platform/linux/desktop/linux_system_settings.h"
#include "platform/linux/desktop/linux_workspace.h"
#include "platform/linux/glib/dbus_connection.h"
#include "platform/linux/gstreamer/gst_audio_input.h"
#include "platform/linux/gstreamer/gst_sound_output.h"
#include "platform/linux/qt/qt_application.h"
#include "platform/linux/qt/qt_executor.h"
#include "platform/linux/qt/qt_hud_panel.h"
#include "platform/linux/qt/qt_status_item.h"
#include "platform/linux/qt_settings/qt_settings_window.h"
#include "platform/linux/session/session_watch.h"
#include "platform/linux/x11_clipboard/x11_pasteboard.h"
#include "platform/linux/x11_input/x11_desktop_event_source.h"
#include "platform/linux/x11_input/x11_key_synthesizer.h"

// After the application's headers: Xlib defines None and Status as macros.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace nupo;
using Clock = std::chrono::steady_clock;

double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

double residentMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

// The microphone's recorder, watched for its first buffer.
class WatchedAudioInput final : public AudioInput {
public:
    MicrophoneAuthorization authorizationStatus() override { return inner_.authorizationStatus(); }
    Task<bool> requestAccess() override { return inner_.requestAccess(); }
    std::unique_ptr<AudioRecording> makeRecorder(const std::filesystem::path& file,
                                                 const RecordingFormat& format,
                                                 RecorderReportSink reports) override {
        auto recording = inner_.makeGstRecorder(file, format, std::move(reports));
        return std::make_unique<Watched>(std::move(recording), current_);
    }
    std::optional<Clock::time_point> firstBufferTime() const {
        return current_ ? current_->firstBufferTime() : std::nullopt;
    }

private:
    struct Watched final : AudioRecording {
        Watched(std::unique_ptr<GstAudioRecording> inner, GstAudioRecording*& current)
            : inner(std::move(inner)), current(current) {
            current = this->inner.get();
        }
        ~Watched() override {
            if (current == inner.get()) current = nullptr;
        }
        bool prepareToRecord() override { return inner->prepareToRecord(); }
        bool record() override { return inner->record(); }
        bool isRecording() const override { return inner->isRecording(); }
        void updateMeters() override { inner->updateMeters(); }
        float averagePower(int channel) const override { return inner->averagePower(channel); }
        float peakPower(int channel) const override { return inner->peakPower(channel); }
        void stop() override { inner->stop(); }

        std::unique_ptr<GstAudioRecording> inner;
        GstAudioRecording*& current;
    };

    GstAudioInput inner_;
    GstAudioRecording* current_ = nullptr;
};

// The XTest keys, with the time of the first key the application posts after a release.
class WatchedKeySynthesizer final : public KeySynthesizer {
public:
    std::unique_ptr<KeyEventSource> makePrivateEventSource() override {
        return inner_.makePrivateEventSource();
    }
    bool post(const KeyEvent& event) override {
        const bool posted = inner_.post(event);
        lastPost = Clock::now();
        if (!firstPost) firstPost = lastPost;
        return posted;
    }
    std::uint64_t heldModifierFlags() override { return inner_.heldModifierFlags(); }

    std::optional<Clock::time_point> firstPost;
    std::optional<Clock::time_point> lastPost;

private:
    X11KeySynthesizer inner_;
};

// An engine that answers at once, and says when.
class InstantRecognizer final : public SpeechRecognizer {
public:
    Task<std::vector<SpeechLanguage>> supportedLanguages() override {
        co_return std::vector<SpeechLanguage>{{"ja"}, {"en"}};
    }
    Task<SpeechModelState> modelState(SpeechLanguage) override { co_return SpeechModelState::installed; }
    Task<void> installModel(SpeechLanguage, SpeechModelInstallObserver) override { co_return; }
    Task<std::shared_ptr<SpeechTranscription>> startTranscription(SpeechTranscriptionRequest) override {
        co_return std::make_shared<Transcription>(answeredAt);
    }

    std::optional<Clock::time_point> answeredAt;

private:
    struct Transcription final : SpeechTranscription {
        explicit Transcription(std::optional<Clock::time_point>& answeredAt) : answeredAt(answeredAt) {}
        Task<std::optional<SpeechTranscriptionResult>> nextResult() override {
            if (given) {
                answeredAt = Clock::now();
                co_return std::nullopt;
            }
            given = true;
            co_return SpeechTranscriptionResult{"えーと、ベンチマークのテストです", true};
        }
        void cancel() override {}
        std::optional<Clock::time_point>& answeredAt;
        bool given = false;
    };
};

// Watches one window on a connection of its own and notes when it becomes viewable.
class ViewableWatch {
public:
    ViewableWatch() : display_(XOpenDisplay(nullptr)) {}
    ~ViewableWatch() {
        stop();
        if (display_) XCloseDisplay(display_);
    }
    bool ok() const { return display_ != nullptr; }
    // Asked on this connection, while no watch runs.
    bool viewable(Window window) {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable;
    }
    void arm(Window window) {
        stop();
        seen_.store(0);
        running_ = true;
        thread_ = std::thread([this, window] {
            while (running_) {
                XWindowAttributes attributes{};
                if (XGetWindowAttributes(display_, window, &attributes) &&
                    attributes.map_state == IsViewable) {
                    seen_.store(Clock::now().time_since_epoch().count());
                    return;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        });
    }
    std::optional<Clock::time_point> seen() const {
        const auto ticks = seen_.load();
        if (ticks == 0) return std::nullopt;
        return Clock::time_point(Clock::duration(ticks));
    }
    void stop() {
        running_ = false;
        if (thread_.joinable()) thread_.join();
    }

private:
    Display* display_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<Clock::rep> seen_{0};
};

pid_t spawn(std::vector<std::string> argv) {
    std::vector<char*> pointers;
    for (auto& argument : argv) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void endProcess(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

// The longest turn of the main loop since the last reset, in milliseconds.
double longestTurnMs = 0;

// Runs the Qt event loop until `done` or the time is up. Each turn handles what is due for up
// to a millisecond, so a turn far longer than that is a handler that kept the main thread.
template <class Done>
bool pumpUntil(Done done, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        const auto turn = Clock::now();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        longestTurnMs = std::max(longestTurnMs, millisecondsBetween(turn, Clock::now()));
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
}

std::optional<Window> hudWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->windowTitle() == QStringLiteral("nupo 2") && widget->width() == 380 &&
            widget->height() == 66) {
            return static_cast<Window>(widget->winId());
        }
    }
    return std::nullopt;
}

void setCounters(benchmark::State& state, const std::string& name, const std::vector<double>& values) {
    state.counters[name + "_p50_ms"] = percentile(values, 0.5);
    state.counters[name + "_p90_ms"] = percentile(values, 0.9);
    state.counters[name + "_max_ms"] = values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

void BM_Dictation(benchmark::State& state) {
    if (!std::getenv("DISPLAY") || !std::getenv("PULSE_SERVER")) {
        state.SkipWithError("run inside scripts/desktop-session");
        return;
    }
    const char* countText = std::getenv("NUPO_BENCH_DICTATIONS");
    const int dictations = countText ? std::max(1, std::atoi(countText)) : 20;

    // Private folders, as a fresh user.
    const fs::path root = fs::temp_directory_path() / ("nupo-bench-dictation-" + Uuid::random().toString());
    for (const char* folder : {"config", "data", "tmp"}) fs::create_directories(root / folder);
    UserFolders folders;
    folders.home = root;
    folders.configHome = root / "config";
    folders.dataHome = root / "data";
    folders.temporaryDirectory = root / "tmp";
    const fs::path speech = root / "speech.wav";
    if (std::system(("espeak-ng -v ja -w '" + speech.string() + "' 'ベンチマークのテストです'").c_str()) !=
        0) {
        throw std::runtime_error("espeak-ng could not make the speech");
    }
    // Accessibility granted, so the permissions tab does not open at launch.
    if (std::system(
            "gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus --method "
            "org.freedesktop.DBus.Properties.Set org.a11y.Status IsEnabled '<true>' >/dev/null 2>&1") != 0) {
        throw std::runtime_error("the accessibility bus could not be turned on");
    }

    static int argc = 1;
    static char name[] = "bench_desktop_dictation";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "xcb", 0);
    QApplication qtApplication(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("nupo2"));

    {
        QtExecutor executor;
        FileKeyValueStore userDefaults(folders.settingsFolder());
        auto tokenizer = std::make_shared<BackgroundMecabTokenizer>();
        InstantRecognizer recognizer;
        NullLanguageModel languageModel;
        QtApplication application;
        QtStatusBar statusBar;
        QtHudPanelHost hudPanels;
        QtSettingsWindowHost settingsWindows;
        WatchedAudioInput audioInput;
        GstSoundOutput soundOutput;
        const std::shared_ptr<DBusConnection> sessionBus = DBusConnection::session();
        const auto sessionWatch = std::make_shared<SessionWatch>(sessionBus, DBusConnection::system());
        X11DesktopEventSource desktopEvents(executor, sessionWatch);
        LinuxAccessibility accessibility(sessionBus);
        LinuxSecureInput secureInput(accessibility, sessionWatch);
        WatchedKeySynthesizer keySynthesizer;
        X11Pasteboard clipboard(X11Selection::clipboard);
        X11Pasteboard primarySelection(X11Selection::primary);
        LinuxWorkspace workspace(sessionBus);
        LinuxSystemSettings systemSettings(sessionBus);
        AppPorts ports{application, statusBar,         settingsWindows, hudPanels,     audioInput,
                       soundOutput, desktopEvents,     secureInput,     accessibility, keySynthesizer,
                       clipboard,   &primarySelection, workspace,       systemSettings};
        AppDelegate delegate(executor, userDefaults, ports, AppEngines{recognizer, languageModel, tokenizer},
                             AppLocations::forUser(folders));
        delegate.applicationDidFinishLaunching();

        // Someone else's field has the focus.
        const pid_t field = spawn({"zenity", "--entry", "--title=benchmark field", "--text=dictation"});
        pumpUntil([] { return false; }, std::chrono::milliseconds(2500));

        Display* keys = XOpenDisplay(nullptr);
        ViewableWatch hudWatch;
        if (!keys || !hudWatch.ok()) {
            state.SkipWithError("cannot open the X display");
            endProcess(field);
            return;
        }
        const KeyCode trigger = XKeysymToKeycode(keys, XK_Super_R);

        std::vector<double> toBuffer, toHud, toPaste, engineToPaste, engineToKeysDone, stalls;
        std::vector<double> stallsStarting, stallsRecording, stallsFinishing;
        double rssAfterStart = 0;
        // The first dictation warms the sound server's stream and the tokenizer; it is not counted.
        for (int i = -1; i < dictations; ++i) {
            const pid_t voice = spawn({"paplay", "--device=micfeed", speech.string()});
            keySynthesizer.firstPost.reset();
            recognizer.answeredAt.reset();
            // The last one's HUD has gone.
            const auto hud = hudWindow();
            if (hud) pumpUntil([&] { return !hudWatch.viewable(*hud); }, std::chrono::seconds(5));
            if (hud) hudWatch.arm(*hud);

            longestTurnMs = 0;
            const auto pressed = Clock::now();
            XTestFakeKeyEvent(keys, trigger, True, CurrentTime);
            XFlush(keys);
            pumpUntil([&] { return audioInput.firstBufferTime().has_value(); }, std::chrono::seconds(3));
            const auto firstBuffer = audioInput.firstBufferTime();
            const double startingTurn = longestTurnMs;
            longestTurnMs = 0;
            pumpUntil([&] { return hudWatch.seen().has_value(); }, std::chrono::seconds(2));
            const auto hudSeen = hudWatch.seen();
            hudWatch.stop();
            // Held for a second of speech.
            pumpUntil([&] { return Clock::now() - pressed > std::chrono::milliseconds(1200); },
                      std::chrono::seconds(2));

            const double recordingTurn = longestTurnMs;
            longestTurnMs = 0;
            const auto released = Clock::now();
            XTestFakeKeyEvent(keys, trigger, False, CurrentTime);
            XFlush(keys);
            pumpUntil([&] { return keySynthesizer.firstPost.has_value(); }, std::chrono::seconds(5));
            const auto pasted = keySynthesizer.firstPost;
            const auto answered = recognizer.answeredAt;
            // Done, the user's clipboard back, ready for the next one.
            pumpUntil([&] { return !delegate.isProcessing(); }, std::chrono::seconds(5));
            const auto keysDone = keySynthesizer.lastPost;
            pumpUntil([] { return false; }, std::chrono::milliseconds(1400));
            const double finishingTurn = longestTurnMs;
            endProcess(voice);

            if (i < 0) {
                rssAfterStart = residentMegabytes();
                continue;
            }
            if (firstBuffer) toBuffer.push_back(millisecondsBetween(pressed, *firstBuffer));
            if (hudSeen) toHud.push_back(millisecondsBetween(pressed, *hudSeen));
            if (pasted) toPaste.push_back(millisecondsBetween(released, *pasted));
            if (pasted && answered) engineToPaste.push_back(millisecondsBetween(*answered, *pasted));
            if (keysDone && answered) engineToKeysDone.push_back(millisecondsBetween(*answered, *keysDone));
            stalls.push_back(std::max({startingTurn, recordingTurn, finishingTurn}));
            stallsStarting.push_back(startingTurn);
            stallsRecording.push_back(recordingTurn);
            stallsFinishing.push_back(finishingTurn);
        }
        for (auto _ : state) {
            // The dictations above are the measurement; one pass for the framework.
        }
        setCounters(state, "press_to_first_buffer", toBuffer);
        setCounters(state, "press_to_hud_visible", toHud);
        setCounters(state, "release_to_ctrl_v", toPaste);
        setCounters(state, "engine_to_ctrl_v", engineToPaste);
        setCounters(state, "engine_to_keys_done", engineToKeysDone);
        setCounters(state, "main_loop_stall", stalls);
        setCounters(state, "stall_starting", stallsStarting);
        setCounters(state, "stall_recording", stallsRecording);
        setCounters(state, "stall_finishing", stallsFinishing);
        state.counters["dictations_measured"] = static_cast<double>(toPaste.size());
        state.counters["rss_after_start_mb"] = rssAfterStart;
        state.counters["rss_after_dictations_mb"] = residentMegabytes();

        XCloseDisplay(keys);
        endProcess(field);
        delegate.applicationWillTerminate();
    }
    fs::remove_all(root);
}

BENCHMARK(BM_Dictation)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

#endif
