#include "platform/linux/x11_clipboard/x11_connection.h"

#include <X11/Xatom.h>
#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace nupo::x11_clipboard {

Connection::Connection(const std::string& displayName) : connection_(x11::X11Connection::open(displayName)) {
    if (!connection_) {
        const char* shown = displayName.empty() ? std::getenv("DISPLAY") : displayName.c_str();
        throw std::runtime_error(std::string("cannot open the X display ") +
                                 (shown && *shown ? shown : "(DISPLAY is not set)"));
    }
    display_ = connection_->display();
}

Connection::~Connection() = default;

Atom Connection::atom(std::string_view name) const {
    return XInternAtom(display_, std::string(name).c_str(), False);
}

std::vector<std::string> Connection::atomNames(const std::vector<Atom>& atoms) const {
    std::vector<std::string> result(atoms.size());
    if (atoms.empty()) return result;
    std::vector<Atom> copy = atoms;
    std::vector<char*> names(atoms.size(), nullptr);
    // A bad atom fails the whole batch; then ask one by one so the good ones still count.
    if (XGetAtomNames(display_, copy.data(), static_cast<int>(copy.size()), names.data())) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i]) result[i] = names[i];
            XFree(names[i]);
        }
        return result;
    }
    for (std::size_t i = 0; i < atoms.size(); ++i) result[i] = atomName(atoms[i]);
    return result;
}

std::string Connection::atomName(Atom atom) const {
    if (atom == None) return {};
    char* name = XGetAtomName(display_, atom);
    if (!name) return {};
    std::string result(name);
    XFree(name);
    return result;
}

bool Connection::waitForEvent(XEvent& event, Instant deadline,
                              const std::function<bool(const XEvent&)>& accept) const {
    for (;;) {
        while (XPending(display_) > 0) {
            XNextEvent(display_, &event);
            if (accept(event)) return true;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline || connection_->broken()) return false;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        pollfd fd{ConnectionNumber(display_), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 60000)));
    }
}

Window Connection::createWindow() const {
    const Window window = XCreateSimpleWindow(display_, DefaultRootWindow(display_), -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(display_, window, PropertyChangeMask);
    return window;
}

PropertyRead readProperty(Display* display, Window window, Atom property, bool deleteAfter,
                          std::size_t maxBytes) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // One unit more than allowed, so that a longer property shows as bytes left over.
    const long units = static_cast<long>(std::min<std::size_t>(maxBytes / 4 + 1, 0x1FFFFFFF));
    const int status = XGetWindowProperty(display, window, property, 0, units, deleteAfter ? True : False,
                                          AnyPropertyType, &type, &format, &count, &after, &data);
    PropertyRead read;
    if (status != Success || type == None) {
        if (data) XFree(data);
        return read;
    }
    const std::size_t size = count * static_cast<std::size_t>(format == 16 ? 2 : format == 32 ? 4 : 1);
    if (after > 0 || size > maxBytes) {
        XFree(data);
        if (deleteAfter) XDeleteProperty(display, window, property);
        read.kind = PropertyRead::Kind::tooLarge;
        return read;
    }
    read.kind = PropertyRead::Kind::present;
    Property& result = read.property;
    result.type = type;
    result.format = format;
    // Xlib hands out formats 16 and 32 as arrays of short and long.
    if (format == 16) {
        result.bytes.resize(count * 2);
        const auto* units = reinterpret_cast<const short*>(data);
        for (unsigned long i = 0; i < count; ++i) {
            const auto unit = static_cast<std::uint16_t>(units[i]);
            std::memcpy(result.bytes.data() + i * 2, &unit, 2);
        }
    } else if (format == 32) {
        result.bytes.resize(count * 4);
        const auto* units = reinterpret_cast<const long*>(data);
        for (unsigned long i = 0; i < count; ++i) {
            const auto unit = static_cast<std::uint32_t>(units[i]);
            std::memcpy(result.bytes.data() + i * 4, &unit, 4);
        }
    } else {
        result.format = 8;
        result.bytes.assign(data, data + count);
    }
    if (data) XFree(data);
    return read;
}

namespace {

// Xlib takes formats 16 and 32 as arrays of short and long, whatever their width.
template <class Packed, class Wire>
std::vector<Wire> wireUnits(const std::uint8_t* bytes, std::size_t size) {
    std::vector<Wire> units(size / sizeof(Packed));
    for (std::size_t i = 0; i < units.size(); ++i) {
        Packed unit = 0;
        std::memcpy(&unit, bytes + i * sizeof(Packed), sizeof(Packed));
        units[i] = static_cast<Wire>(unit);
    }
    return units;
}

template <class Wire>
void changeProperty(Display* display, Window window, Atom property, Atom type, int format,
                    const std::vector<Wire>& units) {
    XChangeProperty(display, window, property, type, format, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(units.data()), static_cast<int>(units.size()));
}

}  // namespace

void writeProperty(Display* display, Window window, Atom property, Atom type, int format,
                   const std::uint8_t* bytes, std::size_t size) {
    static const std::uint8_t nothing = 0;
    if (size == 0) bytes = &nothing;
    if (format == 16) {
        changeProperty(display, window, property, type, 16, wireUnits<std::uint16_t, short>(bytes, size));
    } else if (format == 32) {
        changeProperty(display, window, property, type, 32, wireUnits<std::uint32_t, long>(bytes, size));
    } else {
        XChangeProperty(display, window, property, type, 8, PropModeReplace, bytes, static_cast<int>(size));
    }
}

}  // namespace nupo::x11_clipboard
