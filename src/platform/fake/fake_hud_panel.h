#pragma once
// A scriptable screen layout and pointer, and panels that record what was asked of them.
// Tests set the screens, the main screen and the mouse position; every panel call is kept in
// order, as a typed value with the executor's time, and the panel's frame and on-screen state
// follow the calls. Panels share the host's record, so either may be destroyed first.

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "app/ports/hud_panel.h"
#include "core/async/executor.h"
#include "core/model/instant.h"

namespace nupo::fake {

namespace hud_call {
struct Made {
    HudPanelStyle style;
    bool operator==(const Made&) const = default;
};
struct ContentSet {
    const HUDViewModel* viewModel = nullptr;
    bool operator==(const ContentSet&) const = default;
};
struct OriginSet {
    HudPoint origin;
    bool operator==(const OriginSet&) const = default;
};
struct OrderedFront {
    bool operator==(const OrderedFront&) const = default;
};
struct OrderedOut {
    bool operator==(const OrderedOut&) const = default;
};
struct Destroyed {
    bool operator==(const Destroyed&) const = default;
};

// For test failure messages.
std::ostream& operator<<(std::ostream& out, const Made& call);
std::ostream& operator<<(std::ostream& out, const ContentSet& call);
std::ostream& operator<<(std::ostream& out, const OriginSet& call);
std::ostream& operator<<(std::ostream& out, const OrderedFront& call);
std::ostream& operator<<(std::ostream& out, const OrderedOut& call);
std::ostream& operator<<(std::ostream& out, const Destroyed& call);
}  // namespace hud_call

using HudPanelCall = std::variant<hud_call::Made, hud_call::ContentSet, hud_call::OriginSet,
                                  hud_call::OrderedFront, hud_call::OrderedOut, hud_call::Destroyed>;

struct HudPanelRecord {
    Instant at;
    int panel = 0;  // 1 for the first panel made
    HudPanelCall call;
    bool operator==(const HudPanelRecord&) const = default;
};

// What a panel looks like now.
struct FakeHudPanelState {
    HudRect frame;
    bool onScreen = false;
    bool alive = true;
    const HUDViewModel* content = nullptr;
};

class FakeHudPanelHost final : public HudPanelHost {
public:
    // `clock` stamps the records (the test's ManualExecutor).
    explicit FakeHudPanelHost(const Executor& clock);

    // ---- Script ---------------------------------------------------------------------------

    void setScreens(std::vector<HudScreen> screens) { screens_ = std::move(screens); }
    void setMainScreen(std::optional<HudScreen> screen) { mainScreen_ = std::move(screen); }
    void setMouseLocation(HudPoint location) { mouse_ = location; }

    // ---- Record ---------------------------------------------------------------------------

    const std::vector<HudPanelRecord>& records() const;
    // The calls without their times and panels, in order.
    std::vector<HudPanelCall> calls() const;
    // Every origin set on any panel, in order.
    std::vector<HudPoint> origins() const;
    // How many records hold a call of type T.
    template <class T>
    std::size_t count() const {
        std::size_t n = 0;
        for (const auto& record : records()) n += std::holds_alternative<T>(record.call) ? 1 : 0;
        return n;
    }
    void clearRecords();

    int panelsMade() const;
    // The newest panel; std::logic_error when none has been made.
    const FakeHudPanelState& panel() const;

    // ---- HudPanelHost ---------------------------------------------------------------------

    std::unique_ptr<HudPanel> makePanel(const HudPanelStyle& style) override;
    std::vector<HudScreen> screens() const override { return screens_; }
    std::optional<HudScreen> mainScreen() const override { return mainScreen_; }
    HudPoint mouseLocation() const override { return mouse_; }

private:
    struct Shared;
    class Panel;

    std::shared_ptr<Shared> shared_;
    std::vector<HudScreen> screens_;
    std::optional<HudScreen> mainScreen_;
    HudPoint mouse_;
};

}  // namespace nupo::fake
