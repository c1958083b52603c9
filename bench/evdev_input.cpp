// How long a key record takes from the device to the monitor's sink: a stand-in device (one end
// of a socket pair) gets a trigger press or release, the monitor's thread reads, frames and
// translates it, and the sink wakes the benchmark. The state machine's own step after that is a
// few hundred nanoseconds of pure code; this is the backend's share of "key down → recording".

#include <benchmark/benchmark.h>

#if defined(NUPO_BENCH_EVDEV)

#include <linux/input-event-codes.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "platform/linux/evdev/evdev_input_monitor.h"
#include "platform/linux/evdev/support/socket_device_access.h"

namespace {

using namespace nupo;
using namespace nupo::evdev;

void BM_EvdevRecordToSink(benchmark::State& state) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("nupo-bench-evdev-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "event0").put('\0');
    auto shared = std::make_shared<standin::SocketDeviceAccess::Shared>();
    std::mutex mutex;
    std::condition_variable arrived;
    std::uint64_t seen = 0;
    EvdevInputMonitor monitor(folder, std::make_unique<standin::SocketDeviceAccess>(shared),
                              [&](const DesktopEvent&) {
                                  std::lock_guard lock(mutex);
                                  ++seen;
                                  arrived.notify_one();
                              });
    monitor.start();
    const int fd = shared->writers.at("event0").get();
    std::uint64_t sent = 0;
    for (auto _ : state) {
        standin::writeKey(fd, KEY_RIGHTMETA, static_cast<std::int32_t>(++sent % 2));
        std::unique_lock lock(mutex);
        arrived.wait(lock, [&] { return seen == sent; });
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_EvdevRecordToSink)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

#endif
