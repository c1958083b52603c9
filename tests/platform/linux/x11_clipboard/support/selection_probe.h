#pragma once
// A plain X client asking for a selection the way other programs do, for what xclip cannot
// show: the type and format of an answer, MULTIPLE requests, the owner window. Each call
// opens its own connection. No INCR: for small answers only.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clipboard/pasteboard.h"

namespace nupo::x11_test {

struct ProbeReply {
    std::string type;
    int format = 8;
    PasteboardData bytes;  // formats 16 and 32 packed in 2 or 4 bytes a unit
    bool operator==(const ProbeReply&) const = default;
};

// nullopt when the owner refuses or does not answer within 2 s.
std::optional<ProbeReply> probeConvert(std::string_view selection, std::string_view target);

// One MULTIPLE request; per target its answer, nullopt for those refused. Empty when the
// whole request was refused.
std::vector<std::optional<ProbeReply>> probeMultiple(std::string_view selection,
                                                     const std::vector<std::string>& targets);

// The owner window, 0 when nobody owns the selection.
unsigned long selectionOwner(std::string_view selection);

}  // namespace nupo::x11_test
