// From a key going down on the X server to the hotkey state machine's answer on the main loop:
// the trigger key is pressed with XTest over a connection of the benchmark's own, read as a raw
// XInput2 event on the event source's thread, translated, handed to the main loop and fed to
// the hotkey monitor, which reports startRecording. Run it inside the desktop session:
//
//   scripts/desktop-session build/default/bench/bench_x11_input
//
// The figures to read are the counters: median, p90 and max latency in microseconds.

#include <benchmark/benchmark.h>

#if NUPO_X11_INPUT_BENCH

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "app/hotkey_monitor/global_hotkey_monitor.h"
#include "core/async/main_loop_executor.h"
#include "platform/linux/x11_input/x11_desktop_event_source.h"
#include "platform/linux/x11_input/x11_key_translator.h"

// After the hotkey types: Xlib defines None as a macro.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace nupo;
using Clock = std::chrono::steady_clock;

KeyCode keycodeOf(Display* display, KeySym keysym) {
    int minKeycode = 0, maxKeycode = 0;
    XDisplayKeycodes(display, &minKeycode, &maxKeycode);
    for (int keycode = minKeycode; keycode <= maxKeycode; ++keycode) {
        if (XkbKeycodeToKeysym(display, static_cast<KeyCode>(keycode), 0, 0) == keysym) {
            return static_cast<KeyCode>(keycode);
        }
    }
    return 0;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

void BM_TriggerPressToAction(benchmark::State& state) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        state.SkipWithError("no X display: run inside scripts/desktop-session");
        return;
    }
    const KeyCode trigger = keycodeOf(display, XK_Super_R);
    MainLoopExecutor executor;
    X11DesktopEventSource source(executor);
    GlobalHotkeyMonitor monitor(executor, source, TriggerKey::rightCommand, 0.0);
    int actions = 0;
    monitor.onAction = [&](const HotkeyAction&) { ++actions; };
    monitor.start();
    if (!source.isReading() || trigger == 0) {
        state.SkipWithError("no XInput 2.2 or no Super_R key on this display");
        XCloseDisplay(display);
        return;
    }

    // Waits for the next action; a lost event would hang the benchmark, so the wait is bounded.
    const auto awaitAction = [&](int before) {
        bool expired = false;
        const TimerId timer = executor.postAfter(std::chrono::seconds(2), [&] { expired = true; });
        executor.runUntil([&] { return actions > before || expired; });
        executor.cancelTimer(timer);
        return !expired;
    };

    std::vector<double> latencies;
    for (auto _ : state) {
        const int before = actions;
        const auto start = Clock::now();
        XTestFakeKeyEvent(display, trigger, True, CurrentTime);
        XFlush(display);
        const bool arrived = awaitAction(before);
        const auto end = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        latencies.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        // The release finishes the recording, outside the measured time.
        XTestFakeKeyEvent(display, trigger, False, CurrentTime);
        XFlush(display);
        if (!arrived || !awaitAction(before + 1)) {
            state.SkipWithError("an event did not arrive");
            break;
        }
    }
    state.counters["median_us"] = percentile(latencies, 0.5);
    state.counters["p90_us"] = percentile(latencies, 0.9);
    state.counters["max_us"] = percentile(latencies, 1.0);
    XTestFakeKeyEvent(display, trigger, False, CurrentTime);
    XCloseDisplay(display);
}
BENCHMARK(BM_TriggerPressToAction)->UseManualTime()->Iterations(500)->Unit(benchmark::kMicrosecond);

// The translation alone: a modifier press and release and a key, no display.
void BM_TranslateKeys(benchmark::State& state) {
    x11_input::X11KeyTranslator translator;
    for (auto _ : state) {
        benchmark::DoNotOptimize(translator.keyPressed(134, XK_Super_R));
        benchmark::DoNotOptimize(translator.keyPressed(55, XK_v));
        benchmark::DoNotOptimize(translator.keyReleased(134, XK_Super_R));
    }
}
BENCHMARK(BM_TranslateKeys);

}  // namespace

#else

// Built without the desktop backend: nothing to measure.
static void BM_X11InputUnavailable(benchmark::State& state) {
    for (auto _ : state) {
    }
    state.SkipWithError("built without the X11 desktop backend");
}
BENCHMARK(BM_X11InputUnavailable);

#endif
