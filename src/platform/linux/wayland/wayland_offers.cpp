#include "platform/linux/wayland/wayland_offers.h"

#include <algorithm>
#include <array>

#include "core/clipboard/clipboard_snapshotter.h"

namespace nupo::wayland_clipboard {

namespace {

constexpr std::array<std::string_view, 4> textAliases = {"text/plain", "UTF8_STRING", "TEXT", "STRING"};

bool names(const NewPasteboardItem& item, std::string_view type) {
    return std::any_of(item.entries.begin(), item.entries.end(),
                       [&](const auto& entry) { return entry.first == type; });
}

}  // namespace

ServedTypes servedTypes(const NewPasteboardItem& item, std::string_view plainTextType) {
    const bool addTextAliases = names(item, plainTextType) &&
                                std::none_of(textAliases.begin(), textAliases.end(),
                                             [&](std::string_view alias) { return names(item, alias); });
    ServedTypes served;
    auto has = [&](std::string_view type) {
        return std::any_of(served.begin(), served.end(), [&](const auto& t) { return t.mimeType == type; });
    };
    for (const auto& [type, bytes] : item.entries) {
        if (type.empty() || has(type)) continue;
        auto data = std::make_shared<const PasteboardData>(bytes);
        served.push_back(ServedType{type, data});
        if (addTextAliases && type == plainTextType) {
            // Wayland readers take these as UTF-8 whatever their X11 names once meant.
            for (std::string_view alias : textAliases) served.push_back(ServedType{std::string(alias), data});
        }
    }
    const bool markedSecret =
        names(item, ClipboardSnapshotter::transientType) || names(item, ClipboardSnapshotter::concealedType);
    if (markedSecret && !has(passwordManagerHintType)) {
        served.push_back(
            ServedType{std::string(passwordManagerHintType),
                       std::make_shared<const PasteboardData>(pasteboardData(passwordManagerHintSecret))});
    }
    return served;
}

std::vector<std::string> listedTypes(const std::vector<std::string>& offered) {
    std::vector<std::string> result;
    for (const std::string& type : offered) {
        if (type.empty() || std::find(result.begin(), result.end(), type) != result.end()) continue;
        result.push_back(type);
    }
    return result;
}

}  // namespace nupo::wayland_clipboard
