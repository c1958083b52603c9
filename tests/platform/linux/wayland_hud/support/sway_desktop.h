#pragma once
// What the HUD tests ask of the sway session: its window tree, commands, screenshots of an
// output (grim) and terminal windows to keep the focus (foot).

#include <QImage>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/wayland/support/wayland_clients.h"

namespace nupo::sway_test {

struct Window {
    long long id = 0;
    std::string appId;
    // In the layout, logical pixels, y down.
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The focused window (a view with an app id), if any, and its id and app id (nullopt, empty).
std::optional<Window> focusedWindow();
std::optional<long long> focusedWindowId();
std::string focusedAppId();
std::optional<Window> windowWithAppId(const std::string& appId);
// Runs one sway command; true when sway says it succeeded.
bool command(const std::string& text);

// A foot terminal with `appId`, returned once sway shows it (at most 5 s; nullptr otherwise).
std::unique_ptr<wayland_test::Client> openTerminal(const std::string& appId);
// Until `appId`'s window is gone (at most 3 s).
bool waitUntilClosed(const std::string& appId);

// A screenshot of `output` (empty: the whole layout) as sway shows it now.
QImage screenshot(const std::string& output = {});

// The smallest rectangle holding every pixel where `after` differs from `before` by more
// than `tolerance` in some channel; empty when none does.
struct Box {
    int left = 0;
    int top = 0;
    int right = -1;  // inclusive
    int bottom = -1;
    bool empty() const { return right < left || bottom < top; }
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
    double midX() const { return (left + right + 1) / 2.0; }
};
Box changedBox(const QImage& before, const QImage& after, int tolerance = 8);

}  // namespace nupo::sway_test
