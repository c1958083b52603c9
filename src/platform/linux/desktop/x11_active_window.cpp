#include "platform/linux/desktop/x11_active_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>
#include <mutex>
#include <set>

namespace nupo {

namespace {

// Xlib has one error handler per process. Ours ignores errors on the connections of these
// readers (a window that vanished between two requests is an ordinary event here) and hands
// any other connection's errors to whoever handled them before.
std::mutex handlerMutex;
std::set<Display*> quietDisplays;
XErrorHandler previousHandler = nullptr;

int ignoreOurErrors(Display* display, XErrorEvent* event) {
    XErrorHandler previous = nullptr;
    {
        std::lock_guard lock(handlerMutex);
        if (quietDisplays.contains(display)) return 0;
        previous = previousHandler;
    }
    return previous ? previous(display, event) : 0;
}

void registerQuietDisplay(Display* display) {
    std::lock_guard lock(handlerMutex);
    static bool installed = false;
    if (!installed) {
        previousHandler = XSetErrorHandler(ignoreOurErrors);
        installed = true;
    }
    quietDisplays.insert(display);
}

void unregisterQuietDisplay(Display* display) {
    std::lock_guard lock(handlerMutex);
    quietDisplays.erase(display);
}

struct XFreeDeleter {
    void operator()(void* data) const noexcept {
        if (data) XFree(data);
    }
};

}  // namespace

X11ActiveWindowReader::X11ActiveWindowReader(const char* displayName) {
    XInitThreads();
    display_ = XOpenDisplay(displayName);
    if (!display_) return;
    registerQuietDisplay(display_);
    XSetIOErrorExitHandler(display_, &X11ActiveWindowReader::onConnectionLost, this);
    root_ = DefaultRootWindow(display_);
    netActiveWindow_ = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    netWmPid_ = XInternAtom(display_, "_NET_WM_PID", False);
    netWmName_ = XInternAtom(display_, "_NET_WM_NAME", False);
    utf8String_ = XInternAtom(display_, "UTF8_STRING", False);
}

X11ActiveWindowReader::~X11ActiveWindowReader() {
    if (!display_) return;
    XCloseDisplay(display_);
    unregisterQuietDisplay(display_);
}

void X11ActiveWindowReader::onConnectionLost(Display*, void* self) {
    // Returning keeps the program alive; Xlib refuses further requests on this connection.
    static_cast<X11ActiveWindowReader*>(self)->lost_ = true;
}

bool X11ActiveWindowReader::connected() const noexcept { return display_ && !lost_; }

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
    if (lost_ || status != Success || !data || count < 1 || format != 32) return std::nullopt;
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
    if (!XGetWindowAttributes(display_, window, &attributes) || lost_) return std::nullopt;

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
    if (lost_) return std::nullopt;
    return info;
}

}  // namespace nupo
