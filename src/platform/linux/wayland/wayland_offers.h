#pragma once
// What we offer for a written item on a Wayland selection, and which of another client's MIME
// types we list. No Wayland here, so this is testable without a compositor.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/clipboard/pasteboard.h"

namespace nupo::wayland_clipboard {

inline constexpr std::string_view plainTextUtf8Type = "text/plain;charset=utf-8";
// Clipboard managers (Klipper, cliphist and others) do not record contents carrying this type.
inline constexpr std::string_view passwordManagerHintType = "x-kde-passwordManagerHint";
inline constexpr std::string_view passwordManagerHintSecret = "secret";

struct ServedType {
    std::string mimeType;
    // Shared between the aliases of one text and with transfers still running.
    std::shared_ptr<const PasteboardData> data;

    friend bool operator==(const ServedType& a, const ServedType& b) {
        return a.mimeType == b.mimeType && *a.data == *b.data;
    }
};

// What one ownership of the selection offers, in the order announced.
using ServedTypes = std::vector<ServedType>;

// The MIME types served for a written item, in its order:
// - entries with an empty type are dropped, repeated types keep the first entry;
// - text under the plain-text type, in an item that names none of the other usual text types
//   itself, is also offered as text/plain, UTF8_STRING, TEXT and STRING (what toolkits and
//   older clients look for); an item that names any of them (a saved clipboard being put back)
//   is served as given;
// - an item marked transient or concealed also carries x-kde-passwordManagerHint = "secret".
ServedTypes servedTypes(const NewPasteboardItem& item, std::string_view plainTextType);

// Another client's MIME types as we list them: in its order, each once, none empty.
std::vector<std::string> listedTypes(const std::vector<std::string>& offered);

}  // namespace nupo::wayland_clipboard
