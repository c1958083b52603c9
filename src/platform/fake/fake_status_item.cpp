#include "platform/fake/fake_status_item.h"

#include <functional>
#include <set>
#include <string>
#include <utility>

namespace nupo::fake {

struct FakeStatusBar::State {
    std::size_t itemsMade = 0;
    // Of the live item; cleared when it goes.
    bool live = false;
    std::vector<StatusImage> images;
    std::size_t refused = 0;
    std::vector<MenuItem> menu;
    std::size_t openings = 0;
    std::function<void()> menuNeedsUpdate;
    std::function<void(const MenuItem&)> itemChosen;
    std::set<StatusSymbol> unavailable;
    std::uint64_t generation = 0;
};

namespace {

class Item final : public StatusItem {
public:
    Item(std::shared_ptr<FakeStatusBar::State> state, std::uint64_t generation)
        : state_(std::move(state)), generation_(generation) {}
    ~Item() override {
        if (auto state = mine()) {
            state->live = false;
            state->menuNeedsUpdate = nullptr;
            state->itemChosen = nullptr;
        }
    }

    bool setImage(const StatusImage& image) override {
        auto state = mine();
        if (!state) return false;
        if (state->unavailable.count(image.symbol) != 0) {
            ++state->refused;
            return false;
        }
        state->images.push_back(image);
        return true;
    }
    void setMenu(std::vector<MenuItem> items) override {
        if (auto state = mine()) state->menu = std::move(items);
    }
    void setMenuNeedsUpdate(std::function<void()> handler) override {
        if (auto state = mine()) state->menuNeedsUpdate = std::move(handler);
    }
    void setItemChosen(std::function<void(const MenuItem&)> handler) override {
        if (auto state = mine()) state->itemChosen = std::move(handler);
    }

private:
    // The state while this is still the bar's live item.
    std::shared_ptr<FakeStatusBar::State> mine() const {
        auto state = state_.lock();
        if (!state || !state->live || state->generation != generation_) return nullptr;
        return state;
    }

    std::weak_ptr<FakeStatusBar::State> state_;
    std::uint64_t generation_;
};

const MenuItem* findItem(const std::vector<MenuItem>& items,
                         const std::function<bool(const MenuItem&)>& matches) {
    for (const MenuItem& item : items) {
        if (item.isChoosable() && matches(item)) return &item;
    }
    return nullptr;
}

}  // namespace

FakeStatusBar::FakeStatusBar() : state_(std::make_shared<State>()) {}
FakeStatusBar::~FakeStatusBar() = default;

std::unique_ptr<StatusItem> FakeStatusBar::makeStatusItem() {
    if (!available) return nullptr;
    // A new item starts with no image and an empty menu; an older one stops counting.
    State fresh;
    fresh.itemsMade = state_->itemsMade + 1;
    fresh.live = true;
    fresh.unavailable = std::move(state_->unavailable);
    fresh.generation = state_->generation + 1;
    *state_ = std::move(fresh);
    return std::make_unique<Item>(state_, state_->generation);
}

std::vector<MenuItem> FakeStatusBar::openMenu() {
    if (!state_->live) return {};
    ++state_->openings;
    if (auto handler = state_->menuNeedsUpdate) handler();
    return state_->menu;
}

bool FakeStatusBar::chooseItem(const MenuItem& item) {
    // A copy: the handler may rebuild the menu.
    const MenuItem chosen = item;
    if (auto handler = state_->itemChosen) handler(chosen);
    return true;
}

bool FakeStatusBar::choose(std::string_view title) {
    const std::vector<MenuItem> items = openMenu();
    const MenuItem* item =
        findItem(items, [&](const MenuItem& candidate) { return candidate.title == title; });
    return item && chooseItem(*item);
}

bool FakeStatusBar::choose(MenuAction action, int tag) {
    const std::vector<MenuItem> items = openMenu();
    const MenuItem* item = findItem(
        items, [&](const MenuItem& candidate) { return candidate.action == action && candidate.tag == tag; });
    return item && chooseItem(*item);
}

void FakeStatusBar::setSymbolUnavailable(StatusSymbol symbol, bool unavailable) {
    if (unavailable) {
        state_->unavailable.insert(symbol);
    } else {
        state_->unavailable.erase(symbol);
    }
}

std::size_t FakeStatusBar::itemsMade() const { return state_->itemsMade; }
bool FakeStatusBar::hasItem() const { return state_->live; }
std::vector<StatusImage> FakeStatusBar::images() const { return state_->images; }
std::optional<StatusImage> FakeStatusBar::currentImage() const {
    if (state_->images.empty()) return std::nullopt;
    return state_->images.back();
}
std::size_t FakeStatusBar::refusedImages() const { return state_->refused; }
std::vector<MenuItem> FakeStatusBar::menu() const { return state_->menu; }
std::size_t FakeStatusBar::menuOpenings() const { return state_->openings; }

std::string describe(const std::vector<MenuItem>& items) {
    std::string text;
    for (const MenuItem& item : items) {
        text += item.isSeparator ? std::string("---") : item.title;
        text += '\n';
    }
    return text;
}

}  // namespace nupo::fake
