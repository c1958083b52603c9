#include "main/session_probe.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/linux/glib/dbus_connection.h"
#include "platform/linux/portal/portal_probe.h"

namespace nupo {

namespace {

using namespace std::chrono_literals;

bool isSet(const char* value) { return value != nullptr && *value != '\0'; }

void noteGlobal(void* data, wl_registry*, std::uint32_t, const char* interface, std::uint32_t) {
    auto& offer = *static_cast<SessionOffer*>(data);
    const std::string_view name(interface);
    if (name == "zwlr_data_control_manager_v1" || name == "ext_data_control_manager_v1")
        offer.dataControl = true;
    if (name == "zwp_virtual_keyboard_manager_v1") offer.virtualKeyboard = true;
    if (name == "zwlr_layer_shell_v1") offer.layerShell = true;
}

void forgetGlobal(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener registryListener{noteGlobal, forgetGlobal};

bool mayConnect(const char* name) {
    if (name == nullptr) name = std::getenv("WAYLAND_DISPLAY");
    if (!isSet(name)) return isSet(std::getenv("WAYLAND_SOCKET"));
    return name[0] == '/' || isSet(std::getenv("XDG_RUNTIME_DIR"));
}

// The compositor's globals, from one round trip; false when there is no compositor.
bool probeWayland(SessionOffer& offer) {
    if (!mayConnect(nullptr)) return false;
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) return false;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &offer);
    const bool answered = wl_display_roundtrip(display) >= 0;
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return answered;
}

bool probeX11() {
    const char* name = std::getenv("DISPLAY");
    if (!isSet(name)) return false;
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(name, &screen);
    const bool reached = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return reached;
}

bool probeSwayIpc() {
    const char* path = std::getenv("SWAYSOCK");
    if (!isSet(path)) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof(address.sun_path)) return false;
    std::strcpy(address.sun_path, path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool reached = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return reached;
}

bool booleanProperty(const DBusConnection& bus, const char* name, const char* path, const char* interface,
                     const char* property) {
    const DBusCallResult answer = bus.getProperty(name, path, interface, property, 500ms);
    return answer && g_variant_is_of_type(answer.value.get(), G_VARIANT_TYPE_BOOLEAN) &&
           g_variant_get_boolean(answer.value.get());
}

bool activatable(const DBusConnection& bus, const char* name) {
    const DBusCallResult answer =
        bus.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                 "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"), 500ms);
    if (!answer) return false;
    GVariantIter* names = nullptr;
    g_variant_get(answer.value.get(), "(as)", &names);
    bool found = false;
    const gchar* each = nullptr;
    while (g_variant_iter_loop(names, "&s", &each)) found = found || std::string_view(each) == name;
    g_variant_iter_free(names);
    return found;
}

void probePortalOf(const DBusConnection& bus, SessionOffer& offer) {
    constexpr const char* portal = "org.freedesktop.portal.Desktop";
    const bool running = bus.nameHasOwner(portal, 500ms).owned.value_or(false);
    // Nothing to start: no question need wait for one.
    if (!running && !activatable(bus, portal)) return;
    const portal::PortalProbe probe = portal::probePortal(bus, 3s, 500ms);
    offer.portalGlobalShortcuts = probe.globalShortcuts.available;
    offer.portalRemoteDesktop = probe.canSendKeys();
    offer.portalClipboard = probe.clipboard.available;
}

}  // namespace

bool waylandDisplayAnswers(const char* name) {
    if (!mayConnect(name)) return false;
    wl_display* display = wl_display_connect(name);
    if (display == nullptr) return false;
    wl_display_disconnect(display);
    return true;
}

SessionOffer::InputDevices probeInputDevices(const std::filesystem::path& folder) {
    bool refused = false;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.path().filename().string().rfind("event", 0) != 0) continue;
        const int fd = ::open(entry.path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return SessionOffer::InputDevices::readable;
        }
        if (errno == EACCES || errno == EPERM) refused = true;
    }
    return refused ? SessionOffer::InputDevices::notPermitted : SessionOffer::InputDevices::absent;
}

SessionOffer probeSession(const std::filesystem::path& inputFolder) {
    SessionOffer offer;
    offer.waylandDisplay = probeWayland(offer);
    offer.x11Display = probeX11();
    if (!offer.waylandDisplay && !offer.x11Display) return offer;
    offer.inputDevices = probeInputDevices(inputFolder);
    offer.swayIpc = offer.waylandDisplay && probeSwayIpc();
    const std::shared_ptr<DBusConnection> bus = DBusConnection::session();
    offer.sessionBus = bus != nullptr;
    if (!bus) return offer;
    offer.accessibilityBus =
        booleanProperty(*bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Status", "IsEnabled");
    offer.statusNotifierHost =
        booleanProperty(*bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                        "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered");
    // Only Wayland sessions use the portal for what the plan asks of it.
    if (offer.waylandDisplay) probePortalOf(*bus, offer);
    return offer;
}

}  // namespace nupo
