#include "platform/linux/wayland/wayland_virtual_keyboard_protocol.h"

#include <wayland-client-protocol.h>

namespace nupo::wayland_keys {

namespace {

// Signatures: u = uint, h = fd, o = object, n = new id.
const wl_interface* createKeyboardTypes[] = {&wl_seat_interface, &virtualKeyboardInterface};
const wl_interface* plainTypes[] = {nullptr, nullptr, nullptr, nullptr};

const wl_message managerRequests[] = {
    {"create_virtual_keyboard", "on", createKeyboardTypes},
};
const wl_message keyboardRequests[] = {
    {"keymap", "uhu", plainTypes},
    {"key", "uuu", plainTypes},
    {"modifiers", "uuuu", plainTypes},
    {"destroy", "", plainTypes},
};

}  // namespace

const wl_interface virtualKeyboardManagerInterface = {
    "zwp_virtual_keyboard_manager_v1", 1, 1, managerRequests, 0, nullptr};
const wl_interface virtualKeyboardInterface = {"zwp_virtual_keyboard_v1", 1, 4, keyboardRequests, 0, nullptr};

}  // namespace nupo::wayland_keys
