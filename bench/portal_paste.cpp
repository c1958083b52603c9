// The portal path's share of "engine answer → paste key" on GNOME: the paste chord as four
// NotifyKeyboardKeysym calls, and taking the clipboard with SetSelection, each against the
// tests' scripted portal on a private bus daemon. The desktop's own work behind the portal
// (mutter turning keysyms into key events) is not in it.

#include <benchmark/benchmark.h>

#if defined(NUPO_BENCH_PORTAL)

#include <filesystem>
#include <stdexcept>

#include "core/model/key_vocabulary.h"
#include "platform/linux/portal/portal_clipboard.h"
#include "platform/linux/portal/portal_key_synthesizer.h"
#include "platform/linux/portal/support/fake_portal.h"

namespace {

using namespace nupo;
using namespace nupo::portal;

struct Setup {
    testing_support::PrivateBus bus;
    testing_support::FakePortal portal{bus.address()};
    char folder[40] = "/tmp/nupo-bench-portal-XXXXXX";
    std::shared_ptr<PortalRemoteDesktopSession> session;
    std::unique_ptr<PortalClipboard> clipboard;

    Setup() {
        if (!::mkdtemp(folder)) throw std::runtime_error("no folder for the benchmark");
        auto connection = DBusConnection::atAddress(bus.address());
        session = std::make_shared<PortalRemoteDesktopSession>(
            std::make_shared<PortalBus>(connection),
            RemoteDesktopOptions{std::string(folder) + "/token", true});
        clipboard = std::make_unique<PortalClipboard>(session);
        session->start();
        testing_support::eventually([&] { return session->state() == RemoteDesktopState::active; });
    }
    ~Setup() {
        clipboard.reset();
        session.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

void BM_PortalPasteChord(benchmark::State& state) {
    Setup setup;
    PortalKeySynthesizer keys(setup.session);
    for (auto _ : state) {
        auto source = keys.makePrivateEventSource();
        auto down = source->makeKeyboardEvent(key_code::v, true);
        auto up = source->makeKeyboardEvent(key_code::v, false);
        down->setFlags(modifier_flag::control);
        up->setFlags(modifier_flag::control);
        if (!keys.post(*down) || !keys.post(*up)) state.SkipWithError("the portal refused a key");
        state.PauseTiming();
        setup.portal.clearKeysyms();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PortalPasteChord)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PortalClipboardWrite(benchmark::State& state) {
    Setup setup;
    NewPasteboardItem item;
    item.setString("音声入力の結果をクリップボードへ", std::string(PortalClipboard::plainTextTypeName));
    for (auto _ : state) {
        if (!setup.clipboard->write({item})) state.SkipWithError("the portal refused the selection");
    }
}
BENCHMARK(BM_PortalClipboardWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

#endif
