#include "platform/linux/wayland/wayland_activation.h"

#include <poll.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstring>

#include "xdg-activation-v1-client-protocol.h"

namespace nupo::wayland_activation {
namespace {

struct Session {
    wl_display* display = nullptr;
    xdg_activation_v1* activation = nullptr;
    xdg_activation_token_v1* token = nullptr;
    std::string received;
    bool done = false;

    ~Session() {
        if (token) xdg_activation_token_v1_destroy(token);
        if (activation) xdg_activation_v1_destroy(activation);
        if (display) wl_display_disconnect(display);
    }
};

void onGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
    auto* session = static_cast<Session*>(data);
    if (session->activation == nullptr && std::strcmp(interface, xdg_activation_v1_interface.name) == 0) {
        session->activation = static_cast<xdg_activation_v1*>(
            wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
    }
}
void onGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener registryListener{onGlobal, onGlobalRemove};

void onDone(void* data, xdg_activation_token_v1*, const char* token) {
    auto* session = static_cast<Session*>(data);
    session->received = token ? token : "";
    session->done = true;
}
const xdg_activation_token_v1_listener tokenListener{onDone};

// Reads and dispatches what arrives until `done` or the deadline; false when the connection
// broke or the time ran out.
bool dispatchUntil(wl_display* display, const bool& done, std::chrono::steady_clock::time_point deadline) {
    while (!done) {
        while (wl_display_prepare_read(display) != 0) {
            if (wl_display_dispatch_pending(display) < 0) return false;
            if (done) return true;
        }
        if (wl_display_flush(display) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(display);
            return false;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            wl_display_cancel_read(display);
            return false;
        }
        pollfd fd{wl_display_get_fd(display), POLLIN, 0};
        const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
        if (ready <= 0) {
            wl_display_cancel_read(display);
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) return false;
            continue;
        }
        if (wl_display_read_events(display) < 0) return false;
        if (wl_display_dispatch_pending(display) < 0) return false;
    }
    return true;
}

}  // namespace

TokenResult requestToken(const std::string& appId, std::chrono::milliseconds timeout,
                         const std::string& displayName) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    Session session;
    session.display = wl_display_connect(displayName.empty() ? nullptr : displayName.c_str());
    if (session.display == nullptr) return {{}, "no Wayland display to ask for an activation token"};
    wl_registry* registry = wl_display_get_registry(session.display);
    wl_registry_add_listener(registry, &registryListener, &session);
    // The globals arrive in answer to a sync: wait for that answer with the same deadline.
    bool synced = false;
    wl_callback* callback = wl_display_sync(session.display);
    static const wl_callback_listener syncListener{
        [](void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; }};
    wl_callback_add_listener(callback, &syncListener, &synced);
    const bool listed = dispatchUntil(session.display, synced, deadline);
    wl_callback_destroy(callback);
    wl_registry_destroy(registry);
    if (!listed) return {{}, "the compositor did not answer in time"};
    if (session.activation == nullptr) return {{}, "the compositor has no xdg-activation protocol"};

    session.token = xdg_activation_v1_get_activation_token(session.activation);
    xdg_activation_token_v1_add_listener(session.token, &tokenListener, &session);
    if (!appId.empty()) xdg_activation_token_v1_set_app_id(session.token, appId.c_str());
    xdg_activation_token_v1_commit(session.token);
    if (!dispatchUntil(session.display, session.done, deadline))
        return {{}, "the compositor gave no activation token in time"};
    if (session.received.empty()) return {{}, "the compositor gave an empty activation token"};
    return {session.received, {}};
}

}  // namespace nupo::wayland_activation
