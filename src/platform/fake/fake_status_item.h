#pragma once
// A panel icon with its menu, as a test sees them: every image set (and which could not be
// made), the menu as handed in, and a person opening the menu (which asks the owner to rebuild
// it first) and choosing an item by its title.
//
// The bar keeps what its live item shows; the item may go away before or after the bar.
// Main thread only.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ports/status_item.h"

namespace nupo::fake {

class FakeStatusBar final : public StatusBar {
public:
    FakeStatusBar();
    ~FakeStatusBar() override;
    FakeStatusBar(const FakeStatusBar&) = delete;
    FakeStatusBar& operator=(const FakeStatusBar&) = delete;

    // ---- Script ---------------------------------------------------------------------------

    // False: the desktop has no panel, makeStatusItem() answers nullptr.
    bool available = true;
    // setImage() of this symbol fails from now on (the icon stays); true again undoes it.
    void setSymbolUnavailable(StatusSymbol symbol, bool unavailable = true);

    // ---- As a person would ----------------------------------------------------------------

    // Opens the menu: the needs-update handler runs, then the items as shown. Empty when
    // there is no item.
    std::vector<MenuItem> openMenu();
    // Opens the menu and chooses the first choosable item with this title; false when there
    // is none (nothing is called then).
    bool choose(std::string_view title);
    // Opens the menu and chooses the item with this action and tag.
    bool choose(MenuAction action, int tag = 0);

    // ---- Record ---------------------------------------------------------------------------

    std::size_t itemsMade() const;
    bool hasItem() const;
    // The images the live item was given and accepted, oldest first.
    std::vector<StatusImage> images() const;
    // The icon shown now, nullopt before the first accepted image.
    std::optional<StatusImage> currentImage() const;
    // Refused setImage() calls.
    std::size_t refusedImages() const;
    // The menu as last handed in (without opening it).
    std::vector<MenuItem> menu() const;
    std::size_t menuOpenings() const;

    // ---- StatusBar ------------------------------------------------------------------------

    std::unique_ptr<StatusItem> makeStatusItem() override;

    struct State;

private:
    bool chooseItem(const MenuItem& item);

    std::shared_ptr<State> state_;
};

// The visible text of a menu for messages: one title per line, "---" for separators.
std::string describe(const std::vector<MenuItem>& items);

}  // namespace nupo::fake
