#include "platform/fake/fake_application.h"

#include <utility>

namespace nupo::fake {

template <class Effect>
std::size_t FakeApplication::count() const {
    std::size_t n = 0;
    for (const ApplicationEffect& effect : effects_) n += std::holds_alternative<Effect>(effect) ? 1 : 0;
    return n;
}

bool FakeApplication::chooseMainMenuItem(std::string_view menuTitle, std::string_view itemTitle) {
    for (const MenuItem& top : mainMenu_) {
        if (top.title != menuTitle) continue;
        for (const MenuItem& item : top.submenu) {
            if (item.title != itemTitle || !item.isChoosable()) continue;
            if (isStandardAction(item.action)) {
                standardActions_.push_back(item.action);
            } else if (itemChosen_) {
                // A copy: the handler may install a new menu.
                const MenuItem chosen = item;
                auto handler = itemChosen_;
                handler(chosen);
            }
            return true;
        }
    }
    return false;
}

std::vector<ActivationPolicy> FakeApplication::policyChanges() const {
    std::vector<ActivationPolicy> policies;
    for (const ApplicationEffect& effect : effects_) {
        if (const auto* changed = std::get_if<application_effect::PolicyChanged>(&effect)) {
            policies.push_back(changed->policy);
        }
    }
    return policies;
}

std::optional<ActivationPolicy> FakeApplication::activationPolicy() const {
    const std::vector<ActivationPolicy> policies = policyChanges();
    if (policies.empty()) return std::nullopt;
    return policies.back();
}

std::size_t FakeApplication::activations() const { return count<application_effect::Activated>(); }
std::size_t FakeApplication::terminateRequests() const {
    return count<application_effect::TerminateRequested>();
}

void FakeApplication::setActivationPolicy(ActivationPolicy policy) {
    effects_.emplace_back(application_effect::PolicyChanged{policy});
}

void FakeApplication::activateIgnoringOtherApps() { effects_.emplace_back(application_effect::Activated{}); }

void FakeApplication::setMainMenu(std::vector<MenuItem> items,
                                  std::function<void(const MenuItem&)> itemChosen) {
    mainMenu_ = std::move(items);
    itemChosen_ = std::move(itemChosen);
    effects_.emplace_back(application_effect::MainMenuInstalled{});
}

void FakeApplication::terminate() {
    effects_.emplace_back(application_effect::TerminateRequested{});
    if (auto handler = onTerminate) handler();
}

}  // namespace nupo::fake
