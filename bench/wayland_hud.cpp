// What one level update of a recording costs the HUD on a layer surface: the row for the new
// level, its painting into the shared-memory buffer that is free and the commit, then a round
// trip so that the compositor has taken the frame and let go of the one before (as it does
// between two updates 50 ms apart). Run inside the compositor's session:
//   scripts/wayland-session build/default/bench/bench_wayland_hud
// Counters: buffer pairs made over the whole run (one: the updates reuse them) and the frames
// committed per update.

#include <benchmark/benchmark.h>

#if defined(NUPO_BENCH_WAYLAND_HUD)

#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdlib>
#include <memory>

#include "app/hud/hud_view_model.h"
#include "platform/linux/wayland_hud/layer_shell_hud.h"

namespace {

using namespace nupo;

QGuiApplication& application() {
    // Fonts and palette only: the panel has a connection of its own.
    static int argc = 1;
    static char name[] = "bench-wayland-hud";
    static char* argv[] = {name, nullptr};
    static std::unique_ptr<QGuiApplication> app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return std::make_unique<QGuiApplication>(argc, argv);
    }();
    return *app;
}

void BM_LayerHudLevelUpdate(benchmark::State& state) {
    application();
    LayerShellHudPanelHost host;
    if (!host.available()) {
        state.SkipWithError(host.unavailableReason().c_str());
        return;
    }
    HUDViewModel model;
    model.setPhase(phase::Recording{0.0, 0.0f});
    auto made = host.makePanel(HudPanelStyle{});
    auto& panel = static_cast<LayerShellHudPanel&>(*made);
    panel.setContent(model);
    panel.setFrameOrigin({0, 48});
    panel.orderFrontRegardless();
    for (int i = 0; i < 100 && !panel.mapped(); ++i) {
        host.roundtrip();
        QCoreApplication::processEvents();
    }
    if (!panel.mapped()) {
        state.SkipWithError("the compositor never configured the surface");
        return;
    }
    const std::size_t framesBefore = panel.framesDrawn();
    std::int64_t update = 0;
    for (auto _ : state) {
        ++update;
        // Past the 0.06 s glide of the bars: each update is one frame, as at 50 ms apart.
        model.setPhase(
            phase::Recording{0.05 * static_cast<double>(update), static_cast<float>((update % 10) / 10.0)});
        host.roundtrip();
    }
    state.counters["buffer_pairs"] = static_cast<double>(panel.bufferAllocations());
    state.counters["frames_per_update"] = static_cast<double>(panel.framesDrawn() - framesBefore) /
                                          static_cast<double>(std::max<std::int64_t>(1, update));
}
BENCHMARK(BM_LayerHudLevelUpdate)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace

#endif
