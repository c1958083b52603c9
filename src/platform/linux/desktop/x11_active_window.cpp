#include "platform/linux/desktop/x11_active_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>

namespace nupo {

namespace {

struct XFreeDeleter {
    void operator()(void* data) const noexcept {
        if (data) XFree(data);
    }
};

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
}

X11ActiveWindowReader::~X11ActiveWindowReader() = default;

bool X11ActiveWindowReader::connected() const noexcept { return connection_ && !connection_->broken(); }

std::optional<unsigned long> X11ActiveWindowReader::windowProperty(unsigned long window,
                                                                   unsigned long property) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display_, window, property, 0, 1, False, AnyPropertyType, &type,
                                          &format, &count, &after, &data);
    std::unique_ptr<unsigned char, XFreeDeleter> owned(data);
    if (!connected() || status != Success || !data || count < 1 || format != 32) return std::nullopt;
    // Format 32 comes back as longs, whatever their width.
    return *reinterpret_cast<unsigned long*>(data);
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

    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display_, window, netWmName_, 0, 4096, False, utf8String_, &type,
                                          &format, &count, &after, &data);
    std::unique_ptr<unsigned char, XFreeDeleter> owned(data);
    if (status == Success && data && format == 8 && type == utf8String_) {
        info.title.assign(reinterpret_cast<const char*>(data), count);
    }
    if (!connected()) return std::nullopt;
    return info;
}

}  // namespace nupo
