#pragma once
// The virtual-keyboard protocol's two interfaces (zwp_virtual_keyboard_manager_v1 and
// zwp_virtual_keyboard_v1, version 1) as libwayland's tables, for clients and for a test
// compositor alike. Debian 12 packages no description of the protocol for wayland-scanner, so
// they are spelled out in our code. Requests only; the protocol has no events.

#include <wayland-util.h>

#include <cstdint>

namespace nupo::wayland_keys {

extern const wl_interface virtualKeyboardManagerInterface;
extern const wl_interface virtualKeyboardInterface;

// Request numbers.
inline constexpr std::uint32_t createVirtualKeyboardRequest = 0;  // (seat, new id)
inline constexpr std::uint32_t keymapRequest = 0;                 // (format, fd, size)
inline constexpr std::uint32_t keyRequest = 1;                    // (time, key, state)
inline constexpr std::uint32_t modifiersRequest = 2;              // (depressed, latched, locked, group)
inline constexpr std::uint32_t destroyRequest = 3;

inline constexpr std::uint32_t keymapFormatXkbV1 = 1;  // wl_keyboard.keymap_format.xkb_v1
inline constexpr std::uint32_t keyReleased = 0;
inline constexpr std::uint32_t keyPressed = 1;

}  // namespace nupo::wayland_keys
