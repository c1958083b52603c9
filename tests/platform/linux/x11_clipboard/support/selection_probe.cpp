#include "platform/linux/x11_clipboard/support/selection_probe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

namespace nupo::x11_test {

namespace {

struct Client {
    Client() : display(XOpenDisplay(nullptr)) {
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    }
    ~Client() {
        XDestroyWindow(display, window);
        XCloseDisplay(display);
    }
    Atom atom(std::string_view name) const { return XInternAtom(display, std::string(name).c_str(), False); }
    std::string name(Atom atom) const {
        if (atom == None) return {};
        char* text = XGetAtomName(display, atom);
        std::string result = text ? text : "";
        if (text) XFree(text);
        return result;
    }

    // The SelectionNotify for our window, at most 2 s.
    bool awaitNotify(XEvent& event) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        for (;;) {
            while (XPending(display) > 0) {
                XNextEvent(display, &event);
                if (event.type == SelectionNotify && event.xselection.requestor == window) return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd fd{ConnectionNumber(display), POLLIN, 0};
            poll(&fd, 1, static_cast<int>(left.count()));
        }
    }

    std::optional<ProbeReply> take(Atom property) const {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, property, 0, 0x1FFFFFF, True, AnyPropertyType, &type, &format,
                               &count, &after, &data) != Success ||
            type == None) {
            if (data) XFree(data);
            return std::nullopt;
        }
        ProbeReply reply{name(type), format, {}};
        if (format == 32) {
            for (unsigned long i = 0; i < count; ++i) {
                const auto unit = static_cast<std::uint32_t>(reinterpret_cast<long*>(data)[i]);
                const auto* bytes = reinterpret_cast<const std::uint8_t*>(&unit);
                reply.bytes.insert(reply.bytes.end(), bytes, bytes + 4);
            }
        } else if (format == 16) {
            for (unsigned long i = 0; i < count; ++i) {
                const auto unit = static_cast<std::uint16_t>(reinterpret_cast<short*>(data)[i]);
                const auto* bytes = reinterpret_cast<const std::uint8_t*>(&unit);
                reply.bytes.insert(reply.bytes.end(), bytes, bytes + 2);
            }
        } else {
            reply.bytes.assign(data, data + count);
        }
        XFree(data);
        return reply;
    }

    Display* display;
    Window window;
};

}  // namespace

std::optional<ProbeReply> probeConvert(std::string_view selection, std::string_view target) {
    Client client;
    const Atom property = client.atom("_NUPO_PROBE");
    XConvertSelection(client.display, client.atom(selection), client.atom(target), property, client.window,
                      CurrentTime);
    XEvent event;
    if (!client.awaitNotify(event) || event.xselection.property == None) return std::nullopt;
    return client.take(event.xselection.property);
}

std::vector<std::optional<ProbeReply>> probeMultiple(std::string_view selection,
                                                     const std::vector<std::string>& targets) {
    Client client;
    const Atom multiple = client.atom("MULTIPLE");
    const Atom pairsProperty = client.atom("_NUPO_PROBE_PAIRS");
    std::vector<long> pairs;
    std::vector<Atom> properties;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        properties.push_back(client.atom("_NUPO_PROBE_" + std::to_string(i)));
        pairs.push_back(static_cast<long>(client.atom(targets[i])));
        pairs.push_back(static_cast<long>(properties.back()));
    }
    XChangeProperty(client.display, client.window, pairsProperty, client.atom("ATOM_PAIR"), 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(pairs.data()),
                    static_cast<int>(pairs.size()));
    XConvertSelection(client.display, client.atom(selection), multiple, pairsProperty, client.window,
                      CurrentTime);
    XEvent event;
    std::vector<std::optional<ProbeReply>> replies;
    if (!client.awaitNotify(event) || event.xselection.property == None) return replies;
    const std::optional<ProbeReply> answered = client.take(pairsProperty);
    if (!answered || answered->format != 32) return replies;
    for (std::size_t i = 0; i < targets.size() && (i * 2 + 2) * 4 <= answered->bytes.size(); ++i) {
        std::uint32_t property = 0;
        std::memcpy(&property, answered->bytes.data() + (i * 2 + 1) * 4, 4);
        replies.push_back(property == None ? std::nullopt : client.take(property));
    }
    return replies;
}

unsigned long selectionOwner(std::string_view selection) {
    Client client;
    return XGetSelectionOwner(client.display, client.atom(selection));
}

}  // namespace nupo::x11_test
