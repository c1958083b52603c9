#pragma once
// Which X11 targets carry data and what we serve for a written item. The selection protocol's
// own targets (TARGETS, MULTIPLE, INCR, ...), the side-effect targets (DELETE, SAVE_TARGETS,
// ...), facts about the owner (HOST_NAME, CLIENT_WINDOW, ...) and ids of the owner's server
// resources (PIXMAP, ...) are no data of their own: they are never listed as types, saved or
// written back. No Xlib here, so this is testable without a display.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clipboard/pasteboard.h"

namespace nupo::x11_clipboard {

inline constexpr std::string_view utf8StringTarget = "UTF8_STRING";
inline constexpr std::string_view stringTarget = "STRING";
inline constexpr std::string_view textTarget = "TEXT";
inline constexpr std::string_view plainTextUtf8Target = "text/plain;charset=utf-8";
// Clipboard managers (Klipper and others) do not record contents carrying this target.
inline constexpr std::string_view passwordManagerHintTarget = "x-kde-passwordManagerHint";
inline constexpr std::string_view passwordManagerHintSecret = "secret";

// How a target's bytes travel: the property type and the format (8, 16 or 32 bits a unit).
// Data of formats 16 and 32 is held packed, in units of 2 or 4 bytes in the machine's order.
struct TargetForm {
    std::string type;
    int format = 8;
    bool operator==(const TargetForm&) const = default;
};

struct ServedTarget {
    std::string name;
    TargetForm form;
    // Shared between the aliases of one text and with transfers still running.
    std::shared_ptr<const PasteboardData> data;

    friend bool operator==(const ServedTarget& a, const ServedTarget& b) {
        return a.name == b.name && a.form == b.form && *a.data == *b.data;
    }
};

// What one ownership of the selection offers, in the order of its TARGETS list.
using ServedContents = std::vector<ServedTarget>;

bool isPseudoTarget(std::string_view target);

// The data targets among an owner's TARGETS list, in its order, each once.
std::vector<std::string> dataTargets(const std::vector<std::string>& offered);

// UTF-8 text as ISO 8859-1 (the encoding of the STRING target); nullopt when it is not valid
// UTF-8 or holds characters beyond U+00FF.
std::optional<std::string> latin1FromUtf8(std::string_view text);

// How other owners offered the bytes we read, so that writing the same bytes back under the
// same target sends them in the same form (GTK answers TEXT with COMPOUND_TEXT, some owners
// use format 32). Keyed by target and content; the newest reading of a target wins.
class TargetForms {
public:
    void remember(std::string_view target, const PasteboardData& data, TargetForm form);
    std::optional<TargetForm> find(std::string_view target, const PasteboardData& data) const;

private:
    struct Entry {
        std::string target;
        std::size_t size = 0;
        std::uint64_t digest = 0;
        TargetForm form;
    };
    static constexpr std::size_t capacity = 64;
    std::vector<Entry> entries_;
};

// The targets served for a written item, in its order:
// - entries under pseudo-targets are dropped (we answer those ourselves), repeated names keep
//   the first entry;
// - an entry goes out in the form it was read in (see TargetForms), otherwise as format 8
//   under its own name as type (TEXT as UTF8_STRING);
// - text under the plain-text type, in an item that names none of UTF8_STRING, TEXT and
//   STRING itself, is also offered as UTF8_STRING and TEXT, and as STRING when ISO 8859-1
//   can hold it; an item that names any of them (a saved clipboard being put back) is served
//   as given;
// - an item marked transient or concealed also carries x-kde-passwordManagerHint = "secret".
ServedContents servedContents(const NewPasteboardItem& item, std::string_view plainTextType,
                              const TargetForms& forms);

}  // namespace nupo::x11_clipboard
