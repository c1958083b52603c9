#pragma once
// The settings window as a test sees it: the windows made with their style, every time one
// was centred, brought to the front (with the tab the model selected then) or closed, and a
// person closing it or moving the keyboard focus elsewhere.
//
// The host keeps the state of its live window; the window may go away before or after the
// host. Main thread only.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "app/ports/settings_window.h"
#include "app/settings/settings_model.h"

namespace nupo::fake {

namespace window_effect {
struct Centered {
    bool operator==(const Centered&) const = default;
};
// Brought to the front as the key window, showing this tab.
struct OrderedFront {
    SettingsTab tab = SettingsTab::general;
    bool operator==(const OrderedFront&) const = default;
};
struct Closed {
    bool byUser = false;
    bool operator==(const Closed&) const = default;
};
}  // namespace window_effect

using WindowEffect =
    std::variant<window_effect::Centered, window_effect::OrderedFront, window_effect::Closed>;

class FakeSettingsWindowHost final : public SettingsWindowHost {
public:
    FakeSettingsWindowHost();
    ~FakeSettingsWindowHost() override;
    FakeSettingsWindowHost(const FakeSettingsWindowHost&) = delete;
    FakeSettingsWindowHost& operator=(const FakeSettingsWindowHost&) = delete;

    // ---- As a person would ----------------------------------------------------------------

    // Clicks the close button: the will-close handler runs, then the window is hidden.
    // Nothing happens while it is not visible.
    void userCloses();
    // Another window takes (false) or the settings window gets back (true) the keyboard
    // focus; the window stays on screen.
    void setKeyWindow(bool isKey);

    // ---- Record ---------------------------------------------------------------------------

    std::size_t windowsMade() const;
    bool hasWindow() const;
    // Of the last window made.
    std::optional<SettingsWindowStyle> style() const;
    SettingsModel* model() const;
    bool isVisible() const;
    bool isKeyWindow() const;
    // What happened to the live window, in order.
    std::vector<WindowEffect> effects() const;
    // The tab of every bring-to-front, in order.
    std::vector<SettingsTab> shownTabs() const;

    // ---- SettingsWindowHost ---------------------------------------------------------------

    std::unique_ptr<SettingsWindow> makeSettingsWindow(SettingsModel& model,
                                                       const SettingsWindowStyle& style) override;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace nupo::fake
