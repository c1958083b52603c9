#include "platform/linux/desktop/x11_active_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>

#include <memory>
#include <optional>

namespace nupo {

namespace {

struct XFreeDeleter {
    void operator()(void* data) const noexcept {
        if (data) XFree(data);
    }
};

struct PropertyValue {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    std::unique_ptr<unsigned char, XFreeDeleter> data;
};

// Up to `units` of the property as it stands, nullopt when there is none (or no window).
std::optional<PropertyValue> readProperty(Display* display, Window window, Atom property, long units,
                                          Atom type) {
    PropertyValue value;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, window, property, 0, units, False, type, &value.type,
                                          &value.format, &value.count, &after, &data);
    value.data.reset(data);
    if (status != Success || !value.data) return std::nullopt;
    return value;
}

}  // namespace

X11ActiveWindowReader::X11ActiveWindowReader(const char* displayName)
    : X11ActiveWindowReader(x11::X11Connection::open(displayName ? displayName : "")) {}

X11ActiveWindowReader::X11ActiveWindowReader(std::shared_ptr<x11::X11Connection> connection)
    : connection_(std::move(connection)) {
    if (!connection_) return;
    display_ = connection_->display();
    root_ = DefaultRootWindow(display_);
    netActiveWindow_ = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    netWmPid_ = XInternAtom(display_, "_NET_WM_PID", False);
    netWmName_ = XInternAtom(display_, "_NET_WM_NAME", False);
    utf8String_ = XInternAtom(display_, "UTF8_STRING", False);
    int event = 0, error = 0, major = 1, minor = 2;
    // Client ids came with version 1.2.
    hasClientIds_ = XResQueryExtension(display_, &event, &error) &&
                    XResQueryVersion(display_, &major, &minor) && (major > 1 || (major == 1 && minor >= 2));
}

X11ActiveWindowReader::~X11ActiveWindowReader() = default;

bool X11ActiveWindowReader::connected() const noexcept { return connection_ && !connection_->broken(); }

std::optional<unsigned long> X11ActiveWindowReader::windowProperty(unsigned long window,
                                                                   unsigned long property) {
    const auto value = readProperty(display_, window, property, 1, AnyPropertyType);
    if (!connected() || !value || value->count < 1 || value->format != 32) return std::nullopt;
    // Format 32 comes back as longs, whatever their width.
    return *reinterpret_cast<unsigned long*>(value->data.get());
}

std::int32_t X11ActiveWindowReader::clientPidOf(unsigned long window) {
    if (!hasClientIds_ || !connected()) return 0;
    XResClientIdSpec wanted{window, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* values = nullptr;
    if (XResQueryClientIds(display_, 1, &wanted, &count, &values) != Success) return 0;
    std::int32_t pid = 0;
    for (long i = 0; i < count && pid <= 0; ++i) {
        // -1 for a client the server cannot tell (one over the network).
        pid = static_cast<std::int32_t>(XResGetClientPid(&values[i]));
    }
    XResClientIdsDestroy(count, values);
    return pid > 0 ? pid : 0;
}

std::optional<X11WindowInfo> X11ActiveWindowReader::activeWindow() {
    if (!connected()) return std::nullopt;
    const auto active = windowProperty(root_, netActiveWindow_);
    if (!active || *active == 0) return std::nullopt;
    return describeWindow(*active);
}

std::optional<X11WindowInfo> X11ActiveWindowReader::describeWindow(unsigned long window) {
    if (!connected() || window == 0) return std::nullopt;
    X11WindowInfo info;
    info.window = window;

    // A window that has gone fails here; the property requests below would fail the same way.
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, window, &attributes) || !connected()) return std::nullopt;

    if (const auto pid = windowProperty(window, netWmPid_)) {
        info.pid = static_cast<std::int32_t>(*pid);
    } else {
        // Tk, Xt, Motif and plain Xlib programs say nothing; the server may know.
        info.pid = clientPidOf(window);
    }

    XClassHint hint{nullptr, nullptr};
    if (XGetClassHint(display_, window, &hint)) {
        if (hint.res_name && *hint.res_name) info.windowClass = hint.res_name;
        if (hint.res_class && *hint.res_class) {
            if (!info.windowClass.empty()) info.windowClass += ' ';
            info.windowClass += hint.res_class;
        }
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
    }

    if (const auto name = readProperty(display_, window, netWmName_, 4096, utf8String_);
        name && name->format == 8 && name->type == utf8String_) {
        info.title.assign(reinterpret_cast<const char*>(name->data.get()), name->count);
    }
    if (!connected()) return std::nullopt;
    return info;
}

}  // namespace nupo
