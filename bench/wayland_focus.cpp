// The focus capture on Wayland, as the paste and the press run it: the frontmost application,
// its element and the focused element with their role, through the accessibility port with
// sway's IPC (foot, which is not on the accessibility bus, and a GTK entry) or with the
// accessibility bus alone (the GTK entry). Run it inside the Wayland session:
//
//   scripts/wayland-session build/default/bench/bench_wayland_focus
//
// Without a Wayland session the benchmark skips.

#include <benchmark/benchmark.h>

#ifdef NUPO_BENCH_WAYLAND_FOCUS

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/paste/focus_context.h"
#include "platform/linux/desktop/linux_accessibility.h"
#include "platform/linux/desktop/support/desktop_test_support.h"

namespace {

using namespace nupo;
using testing::ChildProgram;

struct Clients {
    // The headless seat has no keyboard; without one no GTK window is active or focused.
    ChildProgram keyboard{{"wtype", "-s", "3600000", "-k", "Shift_L"}};
    ChildProgram foot{{"foot", "sh", "-c", "sleep 600"}};
    ChildProgram gtk{{"env", "GDK_BACKEND=wayland", "zenity", "--entry", "--title=bench"}};
};

bool focus(pid_t pid) {
    return testing::runProgram({"swaymsg", "-q", "[pid=" + std::to_string(pid) + "] focus"}) == 0;
}

// range(0): 0 foot through sway, 1 the GTK entry through sway, 2 the GTK entry through the bus.
void BM_FocusCapture(benchmark::State& state) {
    if (!std::getenv("NUPO_WAYLAND_SESSION")) {
        state.SkipWithError("run inside scripts/wayland-session");
        return;
    }
    testing::AccessibilitySwitch trusted(true);
    Clients clients;
    const pid_t target = state.range(0) == 0 ? clients.foot.pid() : clients.gtk.pid();
    LinuxAccessibilityOptions options;
    options.frontmostSource =
        state.range(0) == 2 ? FrontmostWindowSource::atspi : FrontmostWindowSource::sway;
    LinuxAccessibility accessibility(DBusConnection::session(), options);
    const bool ready = testing::waitUntil(
        [&] {
            if (!focus(target)) return false;
            const auto context = captureFocusContext(accessibility);
            return context && context->snapshot.appPID == target && context->focusedElement;
        },
        std::chrono::seconds(15));
    if (!ready) {
        state.SkipWithError("the client did not come up in front");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(captureFocusContext(accessibility));
}
BENCHMARK(BM_FocusCapture)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

#else

// Built without the desktop backend: nothing to measure.
static void BM_WaylandFocusUnavailable(benchmark::State& state) {
    for (auto _ : state) {
    }
    state.SkipWithError("built without the Linux desktop backend");
}
BENCHMARK(BM_WaylandFocusUnavailable);

#endif
