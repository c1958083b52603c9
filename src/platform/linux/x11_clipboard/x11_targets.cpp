#include "platform/linux/x11_clipboard/x11_targets.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "core/clipboard/clipboard_snapshotter.h"

namespace nupo::x11_clipboard {

namespace {

// clang-format off
constexpr std::string_view pseudoTargets[] = {
    // The protocol itself.
    "TARGETS", "MULTIPLE", "TIMESTAMP", "INCR",
    // Side effects on the owner.
    "DELETE", "SAVE_TARGETS", "INSERT_SELECTION", "INSERT_PROPERTY",
    // Facts about the owner or the selection, meaningless once written back by someone else.
    "LENGTH", "LIST_LENGTH", "CLIENT_WINDOW", "OWNER_OS", "HOST_NAME", "USER", "PROCESS", "TASK",
    "NAME", "CLASS", "FILE_NAME", "MODULE", "PROCEDURE", "CHARACTER_POSITION", "LINE_NUMBER",
    "COLUMN_NUMBER", "SPAN", "IP_ADDRESS", "DECNET_ADDRESS",
    // Ids of the owner's server resources, dangling once it is gone.
    "DRAWABLE", "PIXMAP", "BITMAP", "COLORMAP", "FOREGROUND", "BACKGROUND",
    // Types that some owners (Emacs) list as targets but convert only for atoms and numbers.
    "ATOM", "INTEGER",
};
// clang-format on

std::uint64_t digestOf(const PasteboardData& data) {
    // FNV-1a: only tells apart contents read under the same target.
    std::uint64_t hash = 14695981039346656037ull;
    for (std::uint8_t byte : data) {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    return hash;
}

bool fitsFormat(std::size_t size, int format) {
    switch (format) {
        case 8: return true;
        case 16: return size % 2 == 0;
        case 32: return size % 4 == 0;
        default: return false;
    }
}

bool names(const NewPasteboardItem& item, std::string_view target) {
    return std::any_of(item.entries.begin(), item.entries.end(),
                       [&](const auto& entry) { return entry.first == target; });
}

}  // namespace

bool isPseudoTarget(std::string_view target) {
    return std::find(std::begin(pseudoTargets), std::end(pseudoTargets), target) != std::end(pseudoTargets);
}

std::vector<std::string> dataTargets(const std::vector<std::string>& offered) {
    std::vector<std::string> result;
    for (const std::string& target : offered) {
        if (target.empty() || isPseudoTarget(target)) continue;
        if (std::find(result.begin(), result.end(), target) != result.end()) continue;
        result.push_back(target);
    }
    return result;
}

std::optional<std::string> latin1FromUtf8(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            result.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }
        // Only U+0080..U+00FF fit: two-byte sequences with lead 0xC2 or 0xC3.
        if ((lead != 0xC2 && lead != 0xC3) || i + 1 >= text.size()) return std::nullopt;
        const auto trail = static_cast<unsigned char>(text[i + 1]);
        if ((trail & 0xC0) != 0x80) return std::nullopt;
        result.push_back(static_cast<char>(((lead & 0x1F) << 6) | (trail & 0x3F)));
        i += 2;
    }
    return result;
}

void TargetForms::remember(std::string_view target, const PasteboardData& data, TargetForm form) {
    const std::uint64_t digest = digestOf(data);
    for (Entry& entry : entries_) {
        if (entry.target == target) {
            entry.size = data.size();
            entry.digest = digest;
            entry.form = std::move(form);
            return;
        }
    }
    if (entries_.size() >= capacity) entries_.erase(entries_.begin());
    entries_.push_back(Entry{std::string(target), data.size(), digest, std::move(form)});
}

std::optional<TargetForm> TargetForms::find(std::string_view target, const PasteboardData& data) const {
    for (const Entry& entry : entries_) {
        if (entry.target != target) continue;
        if (entry.size != data.size() || !fitsFormat(data.size(), entry.form.format)) return std::nullopt;
        if (entry.digest != digestOf(data)) return std::nullopt;
        return entry.form;
    }
    return std::nullopt;
}

ServedContents servedContents(const NewPasteboardItem& item, std::string_view plainTextType,
                              const TargetForms& forms) {
    const bool addTextAliases = names(item, plainTextType) && !names(item, utf8StringTarget) &&
                                !names(item, textTarget) && !names(item, stringTarget);
    ServedContents served;
    auto has = [&](std::string_view target) {
        return std::any_of(served.begin(), served.end(), [&](const auto& t) { return t.name == target; });
    };
    auto add = [&](std::string_view target, TargetForm form, std::shared_ptr<const PasteboardData> data) {
        served.push_back(ServedTarget{std::string(target), std::move(form), std::move(data)});
    };

    for (const auto& [target, bytes] : item.entries) {
        if (target.empty() || isPseudoTarget(target) || has(target)) continue;
        auto data = std::make_shared<const PasteboardData>(bytes);
        TargetForm form{target == textTarget ? std::string(utf8StringTarget) : target, 8};
        if (auto known = forms.find(target, bytes)) form = std::move(*known);
        add(target, std::move(form), data);

        if (addTextAliases && target == plainTextType) {
            add(utf8StringTarget, {std::string(utf8StringTarget), 8}, data);
            // TEXT lets the owner pick the encoding; UTF-8 is what every current reader takes.
            add(textTarget, {std::string(utf8StringTarget), 8}, data);
            const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            if (auto latin1 = latin1FromUtf8(text)) {
                add(stringTarget, {std::string(stringTarget), 8},
                    std::make_shared<const PasteboardData>(pasteboardData(*latin1)));
            }
        }
    }

    const bool markedSecret =
        names(item, ClipboardSnapshotter::transientType) || names(item, ClipboardSnapshotter::concealedType);
    if (markedSecret && !has(passwordManagerHintTarget)) {
        add(passwordManagerHintTarget, {std::string(passwordManagerHintTarget), 8},
            std::make_shared<const PasteboardData>(pasteboardData(passwordManagerHintSecret)));
    }
    return served;
}

}  // namespace nupo::x11_clipboard
