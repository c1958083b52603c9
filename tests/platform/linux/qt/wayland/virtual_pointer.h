#pragma once
// A pointer for the headless compositor, which has no input devices: a device of the
// virtual-pointer protocol (zwlr_virtual_pointer_v1) on a connection of its own. While it
// exists the seat has a pointer, so clients see clicks as from a mouse.

#include <memory>

namespace nupo::wayland_test {

class VirtualPointer {
public:
    // On $WAYLAND_DISPLAY, positions in an output layout of `width` × `height`. Throws
    // std::runtime_error when the compositor lacks the protocol.
    VirtualPointer(int width, int height);
    VirtualPointer(const VirtualPointer&) = delete;
    VirtualPointer& operator=(const VirtualPointer&) = delete;
    ~VirtualPointer();

    void moveTo(int x, int y);
    // Press and release of a Linux input button code (BTN_LEFT, BTN_RIGHT), where it is now.
    void click(unsigned button);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace nupo::wayland_test
