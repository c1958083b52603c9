#include "platform/fake/fake_settings_window.h"

#include <utility>

namespace nupo::fake {

struct FakeSettingsWindowHost::State {
    std::size_t windowsMade = 0;
    std::uint64_t generation = 0;
    bool live = false;
    std::optional<SettingsWindowStyle> style;
    SettingsModel* model = nullptr;
    bool visible = false;
    bool key = false;
    std::vector<WindowEffect> effects;
    std::function<void()> willClose;

    void close(bool byUser) {
        if (!visible) return;
        // A copy: the handler may replace itself.
        if (auto handler = willClose) handler();
        visible = false;
        key = false;
        effects.emplace_back(window_effect::Closed{byUser});
    }
};

namespace {

class Window final : public SettingsWindow {
public:
    Window(std::shared_ptr<FakeSettingsWindowHost::State> state, std::uint64_t generation)
        : state_(std::move(state)), generation_(generation) {}
    ~Window() override {
        if (auto state = mine()) {
            state->live = false;
            state->visible = false;
            state->key = false;
            state->willClose = nullptr;
        }
    }

    void center() override {
        if (auto state = mine()) state->effects.emplace_back(window_effect::Centered{});
    }
    void makeKeyAndOrderFront() override {
        auto state = mine();
        if (!state) return;
        state->visible = true;
        state->key = true;
        state->effects.emplace_back(window_effect::OrderedFront{state->model->selectedTab()});
    }
    void close() override {
        if (auto state = mine()) state->close(false);
    }
    bool isVisible() const override {
        auto state = mine();
        return state && state->visible;
    }
    bool isKeyWindow() const override {
        auto state = mine();
        return state && state->key;
    }
    void setWindowWillClose(std::function<void()> handler) override {
        if (auto state = mine()) state->willClose = std::move(handler);
    }

private:
    std::shared_ptr<FakeSettingsWindowHost::State> mine() const {
        auto state = state_.lock();
        if (!state || !state->live || state->generation != generation_) return nullptr;
        return state;
    }

    std::weak_ptr<FakeSettingsWindowHost::State> state_;
    std::uint64_t generation_;
};

}  // namespace

FakeSettingsWindowHost::FakeSettingsWindowHost() : state_(std::make_shared<State>()) {}
FakeSettingsWindowHost::~FakeSettingsWindowHost() = default;

std::unique_ptr<SettingsWindow> FakeSettingsWindowHost::makeSettingsWindow(SettingsModel& model,
                                                                           const SettingsWindowStyle& style) {
    State fresh;
    fresh.windowsMade = state_->windowsMade + 1;
    fresh.generation = state_->generation + 1;
    fresh.live = true;
    fresh.style = style;
    fresh.model = &model;
    *state_ = std::move(fresh);
    return std::make_unique<Window>(state_, state_->generation);
}

void FakeSettingsWindowHost::userCloses() {
    if (state_->live) state_->close(true);
}

void FakeSettingsWindowHost::setKeyWindow(bool isKey) {
    if (state_->live && state_->visible) state_->key = isKey;
}

std::size_t FakeSettingsWindowHost::windowsMade() const { return state_->windowsMade; }
bool FakeSettingsWindowHost::hasWindow() const { return state_->live; }
std::optional<SettingsWindowStyle> FakeSettingsWindowHost::style() const { return state_->style; }
SettingsModel* FakeSettingsWindowHost::model() const { return state_->live ? state_->model : nullptr; }
bool FakeSettingsWindowHost::isVisible() const { return state_->live && state_->visible; }
bool FakeSettingsWindowHost::isKeyWindow() const { return state_->live && state_->key; }
std::vector<WindowEffect> FakeSettingsWindowHost::effects() const { return state_->effects; }

std::vector<SettingsTab> FakeSettingsWindowHost::shownTabs() const {
    std::vector<SettingsTab> tabs;
    for (const WindowEffect& effect : state_->effects) {
        if (const auto* front = std::get_if<window_effect::OrderedFront>(&effect)) tabs.push_back(front->tab);
    }
    return tabs;
}

}  // namespace nupo::fake
