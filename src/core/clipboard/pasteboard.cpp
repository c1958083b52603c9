#include "core/clipboard/pasteboard.h"

#include <utility>

namespace nupo {

PasteboardData pasteboardData(std::string_view bytes) { return PasteboardData(bytes.begin(), bytes.end()); }

void NewPasteboardItem::setData(PasteboardData data, std::string type) {
    entries.emplace_back(std::move(type), std::move(data));
}

void NewPasteboardItem::setString(std::string_view text, std::string type) {
    setData(pasteboardData(text), std::move(type));
}

}  // namespace nupo
