#include "platform/linux/x11_input/x11_connection.h"

#include <map>
#include <mutex>

namespace nupo::x11_input {

namespace {

// Xlib has one error handler per process; it finds our connections here. Guarded by the mutex,
// as connections open and close on several threads; recursive, because closing a connection
// under it may report an error.
struct ErrorRouting {
    std::recursive_mutex mutex;
    std::map<Display*, std::shared_ptr<std::atomic<unsigned long>>> counters;
    XErrorHandler previous = nullptr;
    bool installed = false;
};

ErrorRouting& routing() {
    static ErrorRouting instance;
    return instance;
}

int countError(Display* display, XErrorEvent* error) {
    XErrorHandler previous = nullptr;
    {
        ErrorRouting& r = routing();
        std::lock_guard lock(r.mutex);
        if (const auto it = r.counters.find(display); it != r.counters.end()) {
            ++*it->second;
            return 0;
        }
        previous = r.previous;
    }
    return previous ? previous(display, error) : 0;
}

void markBroken(Display*, void* flag) { static_cast<std::atomic<bool>*>(flag)->store(true); }

}  // namespace

std::unique_ptr<X11Connection> X11Connection::open(const std::string& displayName) {
    // Our connections are used from more than one thread; harmless when called again.
    XInitThreads();
    Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (!display) return nullptr;
    auto errors = std::make_shared<std::atomic<unsigned long>>(0);
    {
        ErrorRouting& r = routing();
        std::lock_guard lock(r.mutex);
        r.counters[display] = errors;
        if (!r.installed) {
            r.previous = XSetErrorHandler(countError);
            r.installed = true;
        }
    }
    return std::unique_ptr<X11Connection>(new X11Connection(display, std::move(errors)));
}

X11Connection::X11Connection(Display* display, std::shared_ptr<std::atomic<unsigned long>> errors)
    : display_(display), errors_(std::move(errors)), broken_(std::make_shared<std::atomic<bool>>(false)) {
    XSetIOErrorExitHandler(display_, markBroken, broken_.get());
}

X11Connection::~X11Connection() {
    // Closed and forgotten under the lock, so that a connection opened meanwhile at the same
    // address is not mistaken for this one.
    ErrorRouting& r = routing();
    std::lock_guard lock(r.mutex);
    XCloseDisplay(display_);
    r.counters.erase(display_);
}

bool X11Connection::sync() {
    if (broken()) return false;
    const unsigned long before = errorCount();
    XSync(display_, False);
    return !broken() && errorCount() == before;
}

}  // namespace nupo::x11_input
