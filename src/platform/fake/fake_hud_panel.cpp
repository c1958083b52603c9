#include "platform/fake/fake_hud_panel.h"

#include <ostream>
#include <stdexcept>
#include <utility>

namespace nupo::fake {

namespace hud_call {
std::ostream& operator<<(std::ostream& out, const Made& call) {
    return out << "Made " << call.style.contentSize.width << "x" << call.style.contentSize.height;
}
std::ostream& operator<<(std::ostream& out, const ContentSet& call) {
    return out << "ContentSet " << static_cast<const void*>(call.viewModel);
}
std::ostream& operator<<(std::ostream& out, const OriginSet& call) {
    return out << "OriginSet (" << call.origin.x << ", " << call.origin.y << ")";
}
std::ostream& operator<<(std::ostream& out, const OrderedFront&) { return out << "OrderedFront"; }
std::ostream& operator<<(std::ostream& out, const OrderedOut&) { return out << "OrderedOut"; }
std::ostream& operator<<(std::ostream& out, const Destroyed&) { return out << "Destroyed"; }
}  // namespace hud_call

struct FakeHudPanelHost::Shared {
    const Executor* clock = nullptr;
    std::vector<HudPanelRecord> records;
    std::vector<FakeHudPanelState> panels;

    void record(int panel, HudPanelCall call) { records.push_back({clock->now(), panel, std::move(call)}); }
};

class FakeHudPanelHost::Panel final : public HudPanel {
public:
    Panel(std::shared_ptr<Shared> shared, int number) : shared_(std::move(shared)), number_(number) {}
    ~Panel() override {
        state().alive = false;
        state().onScreen = false;
        shared_->record(number_, hud_call::Destroyed{});
    }

    HudRect frame() const override { return shared_->panels[index()].frame; }
    void setFrameOrigin(HudPoint origin) override {
        state().frame.origin = origin;
        shared_->record(number_, hud_call::OriginSet{origin});
    }
    void orderFrontRegardless() override {
        state().onScreen = true;
        shared_->record(number_, hud_call::OrderedFront{});
    }
    void orderOut() override {
        state().onScreen = false;
        shared_->record(number_, hud_call::OrderedOut{});
    }
    void setContent(const HUDViewModel& viewModel) override {
        state().content = &viewModel;
        shared_->record(number_, hud_call::ContentSet{&viewModel});
    }

private:
    std::size_t index() const { return static_cast<std::size_t>(number_ - 1); }
    FakeHudPanelState& state() { return shared_->panels[index()]; }

    std::shared_ptr<Shared> shared_;
    int number_;
};

FakeHudPanelHost::FakeHudPanelHost(const Executor& clock) : shared_(std::make_shared<Shared>()) {
    shared_->clock = &clock;
}

const std::vector<HudPanelRecord>& FakeHudPanelHost::records() const { return shared_->records; }

std::vector<HudPanelCall> FakeHudPanelHost::calls() const {
    std::vector<HudPanelCall> calls;
    calls.reserve(shared_->records.size());
    for (const auto& record : shared_->records) calls.push_back(record.call);
    return calls;
}

std::vector<HudPoint> FakeHudPanelHost::origins() const {
    std::vector<HudPoint> origins;
    for (const auto& record : shared_->records) {
        if (const auto* set = std::get_if<hud_call::OriginSet>(&record.call)) origins.push_back(set->origin);
    }
    return origins;
}

void FakeHudPanelHost::clearRecords() { shared_->records.clear(); }

int FakeHudPanelHost::panelsMade() const { return static_cast<int>(shared_->panels.size()); }

const FakeHudPanelState& FakeHudPanelHost::panel() const {
    if (shared_->panels.empty()) throw std::logic_error("no HUD panel has been made");
    return shared_->panels.back();
}

std::unique_ptr<HudPanel> FakeHudPanelHost::makePanel(const HudPanelStyle& style) {
    shared_->panels.push_back(FakeHudPanelState{HudRect{{0.0, 0.0}, style.contentSize}});
    const int number = panelsMade();
    shared_->record(number, hud_call::Made{style});
    return std::make_unique<Panel>(shared_, number);
}

}  // namespace nupo::fake
