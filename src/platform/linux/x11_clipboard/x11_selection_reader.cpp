#include "platform/linux/x11_clipboard/x11_selection_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace nupo::x11_clipboard {

namespace {

Instant now() { return std::chrono::steady_clock::now(); }

}  // namespace

SelectionReader::SelectionReader(const std::string& displayName, std::string_view selectionName,
                                 ReaderLimits limits)
    : connection_(displayName), limits_(limits) {
    window_ = connection_.createWindow();
    selection_ = connection_.atom(selectionName);
    targetsAtom_ = connection_.atom("TARGETS");
    incr_ = connection_.atom("INCR");
    for (std::size_t i = 0; i < properties_.size(); ++i) {
        properties_[i] = connection_.atom("_NUPO_SELECTION_" + std::to_string(i));
    }
}

SelectionReader::~SelectionReader() { XDestroyWindow(connection_.display(), window_); }

Window SelectionReader::owner() {
    std::lock_guard lock(mutex_);
    return XGetSelectionOwner(connection_.display(), selection_);
}

SelectionReader::Targets SelectionReader::targets() {
    std::lock_guard lock(mutex_);
    Conversion conversion = convertLocked(targetsAtom_);
    Targets result;
    result.outcome = conversion.outcome;
    if (conversion.outcome != Outcome::received) return result;
    // An atom list: format 32 whatever type the owner gave it (ATOM, or TARGETS by some).
    if (conversion.property.format != 32) {
        result.outcome = Outcome::refused;
        return result;
    }
    const PasteboardData& bytes = conversion.property.bytes;
    std::vector<Atom> atoms(bytes.size() / 4);
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        std::uint32_t unit = 0;
        std::memcpy(&unit, bytes.data() + i * 4, 4);
        atoms[i] = unit;
    }
    result.names = connection_.atomNames(atoms);
    return result;
}

SelectionReader::Conversion SelectionReader::convert(std::string_view target) {
    std::lock_guard lock(mutex_);
    Conversion conversion = convertLocked(connection_.atom(target));
    if (conversion.outcome == Outcome::received) {
        conversion.typeName = connection_.atomName(conversion.property.type);
    }
    return conversion;
}

SelectionReader::Conversion SelectionReader::convertLocked(Atom target) {
    Display* display = connection_.display();
    const Atom property = properties_[nextProperty_];
    nextProperty_ = (nextProperty_ + 1) % properties_.size();
    XDeleteProperty(display, window_, property);
    // What earlier conversions left behind (their property notices, late answers).
    XEvent event;
    while (XPending(display) > 0) XNextEvent(display, &event);

    XConvertSelection(display, selection_, target, property, window_, CurrentTime);
    XFlush(display);
    const Instant start = now();
    const Instant limit = start + limits_.transferLimit;
    const bool answered =
        connection_.waitForEvent(event, std::min(start + limits_.answerTimeout, limit), [&](const XEvent& e) {
            return e.type == SelectionNotify && e.xselection.requestor == window_ &&
                   e.xselection.selection == selection_ && e.xselection.target == target;
        });
    Conversion result;
    if (!answered) {
        result.outcome = Outcome::timedOut;
        return result;
    }
    const Atom answeredProperty = event.xselection.property;
    if (answeredProperty == None) return result;
    PropertyRead read = readProperty(display, window_, answeredProperty, true, limits_.maxBytes);
    if (read.kind != PropertyRead::Kind::present) return result;
    if (read.property.type == incr_) return receiveIncrement(answeredProperty, limit);
    result.outcome = Outcome::received;
    result.property = std::move(read.property);
    return result;
}

SelectionReader::Conversion SelectionReader::receiveIncrement(Atom property, Instant limit) {
    Display* display = connection_.display();
    Conversion result;
    result.property.type = None;
    for (;;) {
        XEvent event;
        const bool arrived = connection_.waitForEvent(
            event, std::min(now() + limits_.answerTimeout, limit), [&](const XEvent& e) {
                return e.type == PropertyNotify && e.xproperty.window == window_ &&
                       e.xproperty.atom == property && e.xproperty.state == PropertyNewValue;
            });
        if (!arrived) {
            XDeleteProperty(display, window_, property);
            result.outcome = Outcome::timedOut;
            result.property = {};
            return result;
        }
        const std::size_t room = limits_.maxBytes - result.property.bytes.size();
        PropertyRead chunk = readProperty(display, window_, property, true, room);
        if (chunk.kind == PropertyRead::Kind::missing) continue;
        if (chunk.kind == PropertyRead::Kind::tooLarge) {
            result.property = {};
            return result;
        }
        if (result.property.type == None) {
            result.property.type = chunk.property.type;
            result.property.format = chunk.property.format;
        }
        if (chunk.property.bytes.empty()) {
            result.outcome = Outcome::received;
            return result;
        }
        const PasteboardData& bytes = chunk.property.bytes;
        result.property.bytes.insert(result.property.bytes.end(), bytes.begin(), bytes.end());
    }
}

}  // namespace nupo::x11_clipboard
