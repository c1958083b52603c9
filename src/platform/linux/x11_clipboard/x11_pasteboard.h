#pragma once
// The Pasteboard port over an X11 selection: CLIPBOARD for the clipboard, PRIMARY for the
// terminals that paste the selection.
//
// - items(): the selection holds one item at most. Its types are the owner's targets in the
//   owner's order, without the protocol's own targets (TARGETS, MULTIPLE, TIMESTAMP, INCR,
//   SAVE_TARGETS, DELETE and the like, see x11_targets.h); each type's bytes are fetched when
//   asked for, INCR transfers included. No owner, or an owner offering no data: no item. An
//   owner that does not say what it holds (TARGETS refused or unanswered) is taken to hold
//   text under STRING, so that the contents are not mistaken for an empty clipboard.
// - While we own the selection everything is answered from memory.
// - write(): we take the selection and serve the first item's entries (X11 has room for one
//   item; further items are dropped). Plain text also goes out under the usual text targets,
//   and dictated text (marked transient) carries x-kde-passwordManagerHint = "secret" so that
//   clipboard managers do not keep it; see servedContents() in x11_targets.h.
// - clearForCurrentHost(): we take the selection and offer nothing, so it reads as empty
//   everywhere, and a clipboard manager does not refill it as it would an unowned one.
// - changeCount(): moves once for every change of owner (ours and other programs'), as the
//   X server reports them; each of our writes and clears is one.
//
// Main-thread calls; items() and dataForType() block while another owner answers, at most the
// answer timeout per silence (a silent owner is not asked again until the owner changes) and
// the transfer limit per type. Nothing throws after construction. The selection is served on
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

namespace nupo {

namespace x11_clipboard {
class SelectionServer;
struct ReadContext;
}  // namespace x11_clipboard

enum class X11Selection { clipboard, primary };

struct X11PasteboardOptions {
    std::string displayName;  // empty: $DISPLAY
    // How long another owner may stay silent: before its answer and between INCR chunks.
    Duration answerTimeout = std::chrono::seconds(1);
    // The most one type's transfer may take, however steadily it trickles.
    Duration transferLimit = std::chrono::seconds(5);
    // How long taking the selection may take before write() gives up.
    Duration ownTimeout = std::chrono::seconds(1);
    // Larger contents of another owner are not read (a snapshot holds at most 5 MiB anyway).
    std::size_t maxReadBytes = std::size_t{64} << 20;
};

class X11Pasteboard final : public Pasteboard {
public:
    static constexpr std::string_view plainTextTypeName = "text/plain;charset=utf-8";

    // Opens two connections of its own (one to read other owners from the caller's thread, one
    // for the serving thread). Throws std::runtime_error when the display cannot be opened or
    // lacks the XFIXES extension.
    explicit X11Pasteboard(X11Selection selection, X11PasteboardOptions options = {});
    X11Pasteboard(const X11Pasteboard&) = delete;
    X11Pasteboard& operator=(const X11Pasteboard&) = delete;
    ~X11Pasteboard() override;

    std::optional<std::vector<std::unique_ptr<PasteboardItem>>> items() const override;
    void clearForCurrentHost() override;
    bool write(const std::vector<NewPasteboardItem>& items) override;
    std::int64_t changeCount() const override;
    std::string plainTextType() const override { return std::string(plainTextTypeName); }

    // INCR transfers to other clients still running (for tests).
    std::size_t runningTransfers() const;

private:
    X11PasteboardOptions options_;
    // Shared with the items handed out, which may outlive a call.
    std::shared_ptr<x11_clipboard::ReadContext> read_;
    std::unique_ptr<x11_clipboard::SelectionServer> server_;
};

}  // namespace nupo
