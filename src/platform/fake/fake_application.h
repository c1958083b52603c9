#pragma once
// The application object as a test sees it: every activation-policy change and activation in
// order, the main menu as installed, a person choosing from it, and termination requests.
// Main thread only.

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "app/ports/application.h"

namespace nupo::fake {

namespace application_effect {
struct PolicyChanged {
    ActivationPolicy policy = ActivationPolicy::regular;
    bool operator==(const PolicyChanged&) const = default;
};
struct Activated {
    bool operator==(const Activated&) const = default;
};
struct MainMenuInstalled {
    bool operator==(const MainMenuInstalled&) const = default;
};
struct TerminateRequested {
    bool operator==(const TerminateRequested&) const = default;
};
}  // namespace application_effect

using ApplicationEffect =
    std::variant<application_effect::PolicyChanged, application_effect::Activated,
                 application_effect::MainMenuInstalled, application_effect::TerminateRequested>;

class FakeApplication final : public Application {
public:
    // ---- Script ---------------------------------------------------------------------------

    // Runs on each terminate(), after it was recorded (a test can end the program's life
    // there, as the event loop would).
    std::function<void()> onTerminate;

    // ---- As a person would ----------------------------------------------------------------

    // Chooses the item titled `itemTitle` in the submenu of the top item titled `menuTitle`;
    // false when there is no such choosable item. A standard action is recorded as performed
    // and not handed to the owner, as the backend would do.
    bool chooseMainMenuItem(std::string_view menuTitle, std::string_view itemTitle);

    // ---- Record ---------------------------------------------------------------------------

    const std::vector<ApplicationEffect>& effects() const noexcept { return effects_; }
    // The policies set, in order.
    std::vector<ActivationPolicy> policyChanges() const;
    // The last policy set; nullopt before any.
    std::optional<ActivationPolicy> activationPolicy() const;
    std::size_t activations() const;
    std::size_t terminateRequests() const;
    const std::vector<MenuItem>& mainMenu() const noexcept { return mainMenu_; }
    // Standard actions chosen from the main menu, in order.
    const std::vector<MenuAction>& performedStandardActions() const noexcept { return standardActions_; }

    // ---- Application ----------------------------------------------------------------------

    void setActivationPolicy(ActivationPolicy policy) override;
    void activateIgnoringOtherApps() override;
    void setMainMenu(std::vector<MenuItem> items, std::function<void(const MenuItem&)> itemChosen) override;
    void terminate() override;

private:
    template <class Effect>
    std::size_t count() const;

    std::vector<ApplicationEffect> effects_;
    std::vector<MenuItem> mainMenu_;
    std::function<void(const MenuItem&)> itemChosen_;
    std::vector<MenuAction> standardActions_;
};

}  // namespace nupo::fake
