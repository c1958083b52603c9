#pragma once
// Reads a selection owned by another client, synchronously on the caller's thread, over a
// connection of its own: the owner, its TARGETS and the conversion of one target (INCR
// transfers included). Every wait is bounded: an owner that stops answering costs at most
// the answer timeout, one that trickles at most the transfer limit.

#include <X11/Xlib.h>

#include <array>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/instant.h"
#include "platform/linux/x11_clipboard/x11_connection.h"

namespace nupo::x11_clipboard {

struct ReaderLimits {
    Duration answerTimeout;  // for the owner's answer and for each INCR chunk
    Duration transferLimit;  // for one whole conversion
    std::size_t maxBytes;    // larger contents are refused
};

class SelectionReader {
public:
    enum class Outcome { received, refused, timedOut };
    struct Conversion {
        Outcome outcome = Outcome::refused;
        Property property;  // with `received`; the type is the owner's (never INCR)
        std::string typeName;
    };
    struct Targets {
        Outcome outcome = Outcome::refused;
        std::vector<std::string> names;  // as the owner listed them
    };

    // Throws std::runtime_error when the display cannot be opened.
    SelectionReader(const std::string& displayName, std::string_view selectionName, ReaderLimits limits);
    SelectionReader(const SelectionReader&) = delete;
    SelectionReader& operator=(const SelectionReader&) = delete;
    ~SelectionReader();

    // None when nobody owns the selection.
    Window owner();
    Targets targets();
    Conversion convert(std::string_view target);

private:
    Conversion convertLocked(Atom target);
    // After the INCR property has been read (and deleted): the chunks until the empty one.
    Conversion receiveIncrement(Atom property, Instant limit);

    std::mutex mutex_;
    Connection connection_;
    ReaderLimits limits_;
    Window window_;
    Atom selection_;
    Atom targetsAtom_;
    Atom incr_;
    // Taken in turn, so that a late answer to a conversion we gave up on never lands in the
    // property of the next one.
    std::array<Atom, 4> properties_{};
    std::size_t nextProperty_ = 0;
};

}  // namespace nupo::x11_clipboard
