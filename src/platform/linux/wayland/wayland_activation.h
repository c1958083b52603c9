#pragma once
// A token of the compositor's xdg-activation protocol (xdg_activation_v1), asked for on a
// connection of our own: what a program that has no window yet hands to the one that should
// be raised, so that the compositor lets it take the focus.

#include <chrono>
#include <string>

namespace nupo::wayland_activation {

struct TokenResult {
    std::string token;  // empty when none was had
    std::string whyNot;
};

// Connects to `displayName` (empty: $WAYLAND_DISPLAY) and asks for a token for the program
// with the Wayland app id `appId`. Waits up to `timeout`; never throws.
TokenResult requestToken(const std::string& appId, std::chrono::milliseconds timeout,
                         const std::string& displayName = {});

}  // namespace nupo::wayland_activation
