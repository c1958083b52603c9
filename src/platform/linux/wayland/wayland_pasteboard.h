#pragma once
// The Pasteboard port over a Wayland selection, through the compositor's data-control protocol
// (sway, KDE, Hyprland and other wlroots compositors): the clipboard, or the primary selection
// for the terminals that paste it.
//
// - items(): the selection holds one item at most. Its types are the holder's MIME types in
//   its order, each once; each type's bytes are fetched when asked for. No holder, or one
//   offering no type: no item. While we hold the selection everything is answered from memory.
// - write(): we take the selection and serve the first item's entries (the protocol has room
//   for one item; further items are dropped), see servedTypes() in wayland_offers.h: plain
//   text also under the usual text types, dictated text (marked transient) with
//   x-kde-passwordManagerHint = "secret" so that clipboard managers do not keep it.
// - clearForCurrentHost(): we take the selection and offer nothing, so it reads as empty
//   everywhere, and a clipboard manager does not refill it as it would an empty one.
// - changeCount(): moves once for every selection event, ours and other clients' alike; each
//   of our writes and clears is one.
// - Once the compositor has gone, items() reports no item list and write() fails.
//
// Main-thread calls; items() and dataForType() wait while another holder answers, at most the
// answer timeout per silence (a silent holder is not asked again until the selection changes)
// and the transfer limit per type. Nothing throws after construction. The connection runs on
// a thread of the pasteboard's own, which the destructor stops (our contents go with it).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clipboard/pasteboard.h"
#include "core/model/instant.h"
#include "platform/linux/wayland/wayland_data_control.h"

namespace nupo {

namespace wayland_clipboard {
struct ReadContext;
}  // namespace wayland_clipboard

struct WaylandPasteboardOptions {
    std::string displayName;  // empty: $WAYLAND_DISPLAY
    // How long another holder may stay silent: before its first bytes and between two chunks;
    // also how long the compositor may take to answer us.
    Duration answerTimeout = std::chrono::seconds(1);
    // The most one type's transfer may take, either way.
    Duration transferLimit = std::chrono::seconds(5);
    // How long taking the selection may take before write() gives up.
    Duration ownTimeout = std::chrono::seconds(1);
    // Larger contents of another holder are not read (a snapshot holds at most 5 MiB anyway).
    std::size_t maxReadBytes = std::size_t{64} << 20;
};

class WaylandPasteboard final : public Pasteboard {
public:
    static constexpr std::string_view plainTextTypeName = "text/plain;charset=utf-8";

    // Throws std::runtime_error when the display cannot be reached or lacks the protocol.
    explicit WaylandPasteboard(WaylandSelection selection, WaylandPasteboardOptions options = {});
    WaylandPasteboard(const WaylandPasteboard&) = delete;
    WaylandPasteboard& operator=(const WaylandPasteboard&) = delete;
    ~WaylandPasteboard() override;

    std::optional<std::vector<std::unique_ptr<PasteboardItem>>> items() const override;
    void clearForCurrentHost() override;
    bool write(const std::vector<NewPasteboardItem>& items) override;
    std::int64_t changeCount() const override;
    std::string plainTextType() const override { return std::string(plainTextTypeName); }

    // Transfers to other clients still running (for tests).
    std::size_t runningTransfers() const;

private:
    WaylandPasteboardOptions options_;
    // Shared with the items handed out, which may outlive a call and the pasteboard.
    std::shared_ptr<wayland_clipboard::ReadContext> read_;
};

}  // namespace nupo
