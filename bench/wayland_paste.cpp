// The paste on Wayland after the engine has answered: the paste controller as the program runs
// it, over the Wayland clipboard and the virtual keyboard, into a real foot window that the
// user's clipboard (held by wl-copy) must come back to. From the call with the finished text
// (the focus check, the clipboard snapshot read from wl-copy, our write, the 8 ms settle wait)
// to the paste key down taken by sway, and to the key up after the 4 ms hold, as counters
// (median, p90 and max in milliseconds):
//
//   answer_to_key_down   the whole, the 8 ms wait included
//   answer_to_key_up     the same to the last key, the 4 ms hold included
//   beyond_waits         answer_to_key_up less the 8 + 4 ms waits: what the backend costs
//
// once with the virtual keyboard alone and once through the router that asks sway's IPC first
// whether an XWayland window has the focus (so the X11 synthesizer would take the keys).
// Run it inside the Wayland session:
//
//   scripts/wayland-session build/default/bench/bench_wayland_paste
//
// The focus is the accessibility fake's (foot's pid and app id): the Wayland backend's part is
// the clipboard and the keys. Without a Wayland session the benchmark skips.

#include <benchmark/benchmark.h>

#ifdef NUPO_BENCH_WAYLAND_PASTE

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/paste/paste_controller.h"
#include "core/async/main_loop_executor.h"
#include "platform/fake/fake_accessibility.h"
#include "platform/fake/fake_secure_input.h"
#include "platform/linux/sway/sway_ipc_client.h"
#include "platform/linux/wayland/key_synthesizer_router.h"
#include "platform/linux/wayland/support/wayland_clients.h"
#include "platform/linux/wayland/support/wayland_text_clients.h"
#include "platform/linux/wayland/wayland_pasteboard.h"
#include "platform/linux/wayland/wayland_virtual_keyboard.h"

namespace {

using namespace nupo;
using Clock = std::chrono::steady_clock;

// The virtual keyboard, with the instant each key was taken by the compositor.
class TimedKeys final : public KeySynthesizer {
public:
    explicit TimedKeys(KeySynthesizer& inner) : keys(inner) {}
    std::unique_ptr<KeyEventSource> makePrivateEventSource() override {
        return keys.makePrivateEventSource();
    }
    bool post(const KeyEvent& event) override {
        const bool sent = keys.post(event);
        (downAt ? upAt : downAt) = Clock::now();
        return sent;
    }
    std::uint64_t heldModifierFlags() override { return 0; }

    KeySynthesizer& keys;
    std::optional<Clock::time_point> downAt;
    std::optional<Clock::time_point> upAt;
};

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

void report(benchmark::State& state, const std::string& name, const std::vector<double>& values) {
    state.counters[name + "_p50_ms"] = percentile(values, 0.5);
    state.counters[name + "_p90_ms"] = percentile(values, 0.9);
    state.counters[name + "_max_ms"] = percentile(values, 1.0);
}

double milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// The virtual keyboard, made before the window as a desktop's keyboards are; nullptr (the
// benchmark skipped) without a Wayland session.
std::unique_ptr<WaylandKeySynthesizer> virtualKeyboard(benchmark::State& state) {
    if (!std::getenv("WAYLAND_DISPLAY")) {
        state.SkipWithError("no Wayland session: run inside scripts/wayland-session");
        return nullptr;
    }
    auto keys = std::make_unique<WaylandKeySynthesizer>();
    if (!keys->isAvailable()) {
        state.SkipWithError(("no virtual keyboard: " + keys->unavailableReason().value_or("")).c_str());
        return nullptr;
    }
    return keys;
}

void measure(benchmark::State& state, KeySynthesizer& synthesizer) {
    MainLoopExecutor executor;
    WaylandPasteboard clipboard(WaylandSelection::clipboard);
    WaylandPasteboard primary(WaylandSelection::primary);
    TimedKeys keys(synthesizer);
    wayland_test::TextClient foot(wayland_test::TextClientKind::foot);
    if (!foot.waitUntilFocused()) {
        state.SkipWithError("foot did not get the focus");
        return;
    }
    fake::FakeSecureInput secure;
    fake::FakeAccessibility ax;
    ax.setFocus({{static_cast<std::int32_t>(foot.pid()), foot.appId()},
                 fake::makeWindow(10, foot.appId()),
                 fake::makeTextField(20)});
    PasteController controller(executor, clipboard, &primary, secure, ax, keys);

    std::vector<double> toDown, toUp, beyond;
    std::string typed;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string text = "音声入力" + std::to_string(n++) + " ";
        auto copier = wayland_test::holdWithWlCopy(clipboard, "ユーザーの文", "text/plain;charset=utf-8");
        keys.downAt.reset();
        keys.upAt.reset();
        state.ResumeTiming();

        const Clock::time_point start = Clock::now();
        const PasteResult result =
            executor.runUntilComplete(controller.paste(text, true, controller.captureFocusContext()));

        state.PauseTiming();
        typed += text;
        if (result != PasteResult::pasted || !keys.downAt || !keys.upAt ||
            foot.textOnceItIs(typed) != typed) {
            state.SkipWithError("a paste did not arrive");
            break;
        }
        controller.restorePendingNow();
        toDown.push_back(milliseconds(*keys.downAt - start));
        toUp.push_back(milliseconds(*keys.upAt - start));
        beyond.push_back(
            milliseconds(*keys.upAt - start - PasteController::settleDelay - PasteController::keyHold));
        state.ResumeTiming();
    }
    report(state, "answer_to_key_down", toDown);
    report(state, "answer_to_key_up", toUp);
    report(state, "beyond_waits", beyond);
}

void BM_AnswerToPasteKey(benchmark::State& state) {
    if (auto keys = virtualKeyboard(state)) measure(state, *keys);
}
BENCHMARK(BM_AnswerToPasteKey)->Iterations(40)->Unit(benchmark::kMillisecond);

// The same through the router as a sway desktop has it: each key down first asks sway's IPC
// whether an XWayland window has the focus.
void BM_AnswerToPasteKeyWithTheXWaylandCheck(benchmark::State& state) {
    auto wayland = virtualKeyboard(state);
    if (!wayland) return;
    auto sway = std::make_shared<sway::SwayIpcClient>(sway::socketPathFromEnvironment());
    KeySynthesizerRouter keys(std::move(wayland), nullptr, [sway] {
        const auto focused = sway->focusedWindow();
        return focused && focused->isXWayland();
    });
    measure(state, keys);
}
BENCHMARK(BM_AnswerToPasteKeyWithTheXWaylandCheck)->Iterations(40)->Unit(benchmark::kMillisecond);

}  // namespace

#else

// Built without the Wayland backend or the test programs: nothing to measure.
static void BM_WaylandPasteUnavailable(benchmark::State& state) {
    for (auto _ : state) {
    }
    state.SkipWithError("built without the Wayland backend and its test programs");
}
BENCHMARK(BM_WaylandPasteUnavailable);

#endif
