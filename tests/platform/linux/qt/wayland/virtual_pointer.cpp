#include "platform/linux/qt/wayland/virtual_pointer.h"

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace nupo::wayland_test {

struct VirtualPointer::Impl {
    wl_display* display = nullptr;
    wl_seat* seat = nullptr;
    zwlr_virtual_pointer_manager_v1* manager = nullptr;
    zwlr_virtual_pointer_v1* pointer = nullptr;
    int width = 0;
    int height = 0;

    ~Impl() {
        if (pointer) zwlr_virtual_pointer_v1_destroy(pointer);
        if (manager) zwlr_virtual_pointer_manager_v1_destroy(manager);
        if (seat) wl_seat_destroy(seat);
        if (display) wl_display_disconnect(display);
    }

    static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t) {
        auto* self = static_cast<Impl*>(data);
        if (!self->seat && std::strcmp(interface, wl_seat_interface.name) == 0) {
            self->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        } else if (!self->manager &&
                   std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
            self->manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
                wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
        }
    }
    static void globalRemove(void*, wl_registry*, std::uint32_t) {}

    // Event times in milliseconds as a real device has them: toolkits measure the gap between
    // the click that opened a menu and the next one with them.
    static std::uint32_t now() {
        return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count());
    }

    // Each event in a frame of its own, and a moment for the clients to take it in.
    void send() {
        zwlr_virtual_pointer_v1_frame(pointer);
        wl_display_roundtrip(display);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
};

VirtualPointer::VirtualPointer(int width, int height) : impl_(std::make_unique<Impl>()) {
    impl_->width = width;
    impl_->height = height;
    impl_->display = wl_display_connect(nullptr);
    if (!impl_->display) throw std::runtime_error("no Wayland display");
    static const wl_registry_listener listener{Impl::global, Impl::globalRemove};
    wl_registry* registry = wl_display_get_registry(impl_->display);
    wl_registry_add_listener(registry, &listener, impl_.get());
    wl_display_roundtrip(impl_->display);
    wl_registry_destroy(registry);
    if (!impl_->seat || !impl_->manager) throw std::runtime_error("the compositor has no virtual pointer");
    impl_->pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(impl_->manager, impl_->seat);
    wl_display_roundtrip(impl_->display);
    // The clients learn of the seat's new pointer and bind it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

VirtualPointer::~VirtualPointer() = default;

void VirtualPointer::moveTo(int x, int y) {
    zwlr_virtual_pointer_v1_motion_absolute(
        impl_->pointer, Impl::now(), static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
        static_cast<std::uint32_t>(impl_->width), static_cast<std::uint32_t>(impl_->height));
    impl_->send();
}

void VirtualPointer::click(unsigned button) {
    zwlr_virtual_pointer_v1_button(impl_->pointer, Impl::now(), button, WL_POINTER_BUTTON_STATE_PRESSED);
    impl_->send();
    zwlr_virtual_pointer_v1_button(impl_->pointer, Impl::now(), button, WL_POINTER_BUTTON_STATE_RELEASED);
    impl_->send();
}

}  // namespace nupo::wayland_test
