#include "platform/linux/qt/x11_window_hints.h"

#include <xcb/xcb.h>
#include <QGuiApplication>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <string>

namespace nupo::x11_hints {
namespace {

xcb_connection_t* connection() {
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    if (!reply) return XCB_ATOM_NONE;
    const xcb_atom_t result = reply->atom;
    std::free(reply);
    return result;
}

xcb_window_t rootWindow(xcb_connection_t* c) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    return screen ? screen->root : xcb_window_t{XCB_WINDOW_NONE};
}

void sendToRoot(xcb_connection_t* c, xcb_window_t window, xcb_atom_t type, const std::uint32_t (&data)[5]) {
    const xcb_window_t root = rootWindow(c);
    if (root == xcb_window_t{XCB_WINDOW_NONE} || type == xcb_atom_t{XCB_ATOM_NONE}) return;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    for (int i = 0; i < 5; ++i) event.data.data32[i] = data[i];
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

}  // namespace

bool compositorRunning() {
    xcb_connection_t* c = connection();
    if (!c) return true;  // another platform blends windows itself
    // The default screen's number is what Qt connected to; every screen of one display
    // shares the compositor in practice, so the first is asked.
    const xcb_atom_t selection = atom(c, "_NET_WM_CM_S0");
    if (selection == XCB_ATOM_NONE) return false;
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    if (!reply) return false;
    const bool owned = reply->owner != XCB_WINDOW_NONE;
    std::free(reply);
    return owned;
}

void requestActivation(QWidget& window) {
    xcb_connection_t* c = connection();
    if (!c) return;
    const std::uint32_t data[5] = {2, XCB_CURRENT_TIME, 0, 0, 0};
    sendToRoot(c, static_cast<xcb_window_t>(window.winId()), atom(c, "_NET_ACTIVE_WINDOW"), data);
    xcb_flush(c);
}

void makeStickyAndSkipTaskbar(QWidget& window) {
    xcb_connection_t* c = connection();
    if (!c) return;
    const auto id = static_cast<xcb_window_t>(window.winId());
    const std::uint32_t allDesktops[5] = {0xFFFFFFFFu, 2, 0, 0, 0};
    sendToRoot(c, id, atom(c, "_NET_WM_DESKTOP"), allDesktops);
    const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    constexpr std::uint32_t add = 1;
    const std::uint32_t skip[5] = {add, atom(c, "_NET_WM_STATE_SKIP_TASKBAR"),
                                   atom(c, "_NET_WM_STATE_SKIP_PAGER"), 2, 0};
    sendToRoot(c, id, state, skip);
    const std::uint32_t sticky[5] = {add, atom(c, "_NET_WM_STATE_STICKY"), 0, 2, 0};
    sendToRoot(c, id, state, sticky);
    xcb_flush(c);
}

}  // namespace nupo::x11_hints
