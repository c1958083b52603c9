#include "e2e/support/accessible_menu.h"

#include <atspi/atspi.h>

#include <deque>

namespace nupo::e2e {

namespace {

std::string takeString(gchar* text) {
    std::string value = text ? text : "";
    g_free(text);
    return value;
}

AccessibleMenuItem readItem(AtspiAccessible* node) {
    AccessibleMenuItem item;
    GError* error = nullptr;
    item.name = takeString(atspi_accessible_get_name(node, &error));
    g_clear_error(&error);
    item.role = takeString(atspi_accessible_get_role_name(node, &error));
    g_clear_error(&error);
    if (AtspiStateSet* states = atspi_accessible_get_state_set(node)) {
        item.enabled = atspi_state_set_contains(states, ATSPI_STATE_ENABLED) &&
                       atspi_state_set_contains(states, ATSPI_STATE_SENSITIVE);
        item.checked = atspi_state_set_contains(states, ATSPI_STATE_CHECKED);
        g_object_unref(states);
    }
    if (AtspiComponent* component = atspi_accessible_get_component_iface(node)) {
        if (AtspiRect* rect = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, &error)) {
            item.x = rect->x;
            item.y = rect->y;
            item.width = rect->width;
            item.height = rect->height;
            g_free(rect);
        }
        g_clear_error(&error);
        g_object_unref(component);
    }
    return item;
}

std::vector<AccessibleMenuItem> readMenu(AtspiAccessible* menu) {
    std::vector<AccessibleMenuItem> items;
    GError* error = nullptr;
    const gint children = atspi_accessible_get_child_count(menu, &error);
    g_clear_error(&error);
    for (gint i = 0; i < children && i < 200; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(menu, i, &error);
        g_clear_error(&error);
        if (!child) continue;
        items.push_back(readItem(child));
        g_object_unref(child);
    }
    return items;
}

}  // namespace

struct PopupMenuWatcher::State {
    AtspiEventListener* listener = nullptr;
    // Popup menus that said they show, newest last (held until read).
    std::deque<AtspiAccessible*> shown;

    static void onEvent(AtspiEvent* event, void* data) {
        auto* state = static_cast<State*>(data);
        GError* error = nullptr;
        if (event->source && event->detail1 == 1 &&
            atspi_accessible_get_role(event->source, &error) == ATSPI_ROLE_POPUP_MENU) {
            state->shown.push_back(static_cast<AtspiAccessible*>(g_object_ref(event->source)));
        }
        g_clear_error(&error);
        g_boxed_free(ATSPI_TYPE_EVENT, event);
    }
};

PopupMenuWatcher::PopupMenuWatcher() : state_(std::make_unique<State>()) {
    static const bool initialised = [] {
        atspi_init();
        // An application that hangs must not hang the test.
        atspi_set_timeout(1000, 3000);
        return true;
    }();
    (void)initialised;
    state_->listener = atspi_event_listener_new(&State::onEvent, state_.get(), nullptr);
    GError* error = nullptr;
    atspi_event_listener_register(state_->listener, "object:state-changed:showing", &error);
    g_clear_error(&error);
    // The registration reaches the applications through the registry: let it go out.
    for (int i = 0; i < 20 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
}

PopupMenuWatcher::~PopupMenuWatcher() {
    GError* error = nullptr;
    atspi_event_listener_deregister(state_->listener, "object:state-changed:showing", &error);
    g_clear_error(&error);
    g_object_unref(state_->listener);
    for (AtspiAccessible* menu : state_->shown) g_object_unref(menu);
}

std::optional<std::vector<AccessibleMenuItem>> PopupMenuWatcher::waitForMenu(
    int pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        while (!state_->shown.empty()) {
            AtspiAccessible* menu = state_->shown.front();
            state_->shown.pop_front();
            GError* error = nullptr;
            const guint owner = atspi_accessible_get_process_id(menu, &error);
            g_clear_error(&error);
            std::optional<std::vector<AccessibleMenuItem>> items;
            if (static_cast<int>(owner) == pid) items = readMenu(menu);
            g_object_unref(menu);
            if (items) return items;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(10000);
    }
}

}  // namespace nupo::e2e
