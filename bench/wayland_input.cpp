// From a raw evdev record to the hotkey state machine's answer on the main loop, on Wayland's
// event source: a stand-in device (one end of a socket pair) gets the trigger press, the
// evdev monitor's thread reads and translates it, the source hands it to the hotkey monitor's
// global monitor, and the monitor reports startRecording on the main loop. No display needed:
//
//   build/default/bench/bench_wayland_input
//
// The figures to read are the counters: median and max latency in microseconds.

#include <benchmark/benchmark.h>

#if NUPO_WAYLAND_INPUT_BENCH

#include <linux/input-event-codes.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "app/hotkey_monitor/global_hotkey_monitor.h"
#include "core/async/main_loop_executor.h"
#include "platform/linux/evdev/support/socket_device_access.h"
#include "platform/linux/wayland_input/wayland_desktop_event_source.h"

namespace {

using namespace nupo;
using Clock = std::chrono::steady_clock;

void BM_EvdevTriggerToAction(benchmark::State& state) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("nupo-bench-wayland-input-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "event0").put('\0');
    auto devices = std::make_shared<evdev::standin::SocketDeviceAccess::Shared>();
    MainLoopExecutor executor;
    WaylandDesktopEventSourceOptions options;
    options.inputFolder = folder;
    options.deviceAccess = std::make_unique<evdev::standin::SocketDeviceAccess>(devices);
    // No focus source: the keys alone are measured.
    options.swaySocket = (folder / "no-sway").string();
    WaylandDesktopEventSource source(executor, nullptr, std::move(options));
    GlobalHotkeyMonitor monitor(executor, source, TriggerKey::rightCommand, 0.0);
    int actions = 0;
    monitor.onAction = [&](const HotkeyAction&) { ++actions; };
    monitor.start();
    const int fd = devices->writers.at("event0").get();

    // A lost event would hang the benchmark, so the wait is bounded.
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
        evdev::standin::writeKey(fd, KEY_RIGHTMETA, 1);
        const bool arrived = awaitAction(before);
        const auto end = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        latencies.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        // The release finishes the recording, outside the measured time.
        evdev::standin::writeKey(fd, KEY_RIGHTMETA, 0);
        if (!arrived || !awaitAction(before + 1)) {
            state.SkipWithError("an event did not arrive");
            break;
        }
    }
    if (!latencies.empty()) {
        const auto middle = latencies.begin() + static_cast<std::ptrdiff_t>(latencies.size() / 2);
        std::nth_element(latencies.begin(), middle, latencies.end());
        state.counters["median_us"] = *middle;
        state.counters["max_us"] = *std::max_element(latencies.begin(), latencies.end());
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_EvdevTriggerToAction)->UseManualTime()->Iterations(500)->Unit(benchmark::kMicrosecond);

}  // namespace

#else

// Built without the desktop backend: nothing to measure.
static void BM_WaylandInputUnavailable(benchmark::State& state) {
    for (auto _ : state) {
    }
    state.SkipWithError("built without the Linux desktop backend");
}
BENCHMARK(BM_WaylandInputUnavailable);

#endif
