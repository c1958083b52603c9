#pragma once
// The program's icon in the desktop's panel with its menu. The icon is one of a few symbols,
// drawn by the backend in the panel's own colours; the menu is a list of items (menu.h) that
// the owner rebuilds every time it is about to open.
//
// Main thread only: the handlers are called there.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/ports/menu.h"

namespace nupo {

enum class StatusSymbol : std::uint8_t { mic, waveformCircleFill, sparkles };

// The platform symbol name each stands for ("mic", "waveform.circle.fill", "sparkles"); a
// backend picks its nearest icon.
constexpr std::string_view systemSymbolName(StatusSymbol symbol) noexcept {
    switch (symbol) {
        case StatusSymbol::mic: return "mic";
        case StatusSymbol::waveformCircleFill: return "waveform.circle.fill";
        case StatusSymbol::sparkles: return "sparkles";
    }
    return "mic";
}

struct StatusImage {
    StatusSymbol symbol = StatusSymbol::mic;
    // What screen readers say for the icon.
    std::string accessibilityDescription;
    // Drawn in the panel's foreground colour rather than in colours of its own.
    bool isTemplate = true;

    bool operator==(const StatusImage&) const = default;
};

class StatusItem {
public:
    virtual ~StatusItem() = default;

    // False when the image cannot be made; the icon then stays as it was.
    virtual bool setImage(const StatusImage& image) = 0;
    // Replaces every item of the menu.
    virtual void setMenu(std::vector<MenuItem> items) = 0;
    // Called just before the menu opens, so that it can be rebuilt (with setMenu) from the
    // state of that moment.
    virtual void setMenuNeedsUpdate(std::function<void()> handler) = 0;
    // Called with the item the user chose (an item that is choosable, as it was handed in).
    virtual void setItemChosen(std::function<void(const MenuItem&)> handler) = 0;
};

class StatusBar {
public:
    virtual ~StatusBar() = default;
    // A new icon in the panel, with an empty menu; it goes away with the object. nullptr when
    // the desktop has no place for one.
    virtual std::unique_ptr<StatusItem> makeStatusItem() = 0;
};

}  // namespace nupo
