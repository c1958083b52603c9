#pragma once
// The Pasteboard port over the remote desktop session's clipboard (the portal's Clipboard
// interface), for desktops without a data-control protocol (GNOME). The session must have
// been made with requestClipboard and this pasteboard made before the session's start().
//
// - items(): the selection holds one item at most; its types are those the desktop announced
//   with SelectionOwnerChanged, in order, each once, and each type's bytes are read when asked
//   for (SelectionRead: the desktop writes them into a pipe). Bytes asked for after the
//   selection moved on are refused rather than mixed with the new holder's. Before the desktop
//   has announced any holder we look for plain text only. While we hold the selection
//   everything is answered from memory.
// - write(): SetSelection with the first item's types (as on the other Wayland paths: plain
//   text also under the usual text aliases, dictated text with the password-manager hint);
//   each SelectionTransfer is served from memory through SelectionWrite's pipe and answered
//   with SelectionWriteDone. clearForCurrentHost(): we take the selection and offer nothing.
// - changeCount(): moves once for each of our writes and clears, and once for every holder
//   change the desktop announces that is not ours (the announcement of our own is not counted
//   again), and when the session ends or starts anew.
// - Without an active session with the clipboard granted, items() reports no item list and
//   write() fails.
//
// Main-thread calls; reads wait at most the answer timeout per silence and the transfer limit.
// Items handed out may outlive the pasteboard (they then read as the session allows).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/clipboard/pasteboard.h"
#include "core/model/instant.h"
#include "platform/linux/portal/remote_desktop_session.h"
#include "platform/linux/wayland/wayland_offers.h"

namespace nupo::portal {

struct PortalClipboardOptions {
    Duration answerTimeout = std::chrono::seconds(1);
    Duration transferLimit = std::chrono::seconds(5);
    std::size_t maxReadBytes = std::size_t{64} << 20;
};

class PortalClipboard final : public Pasteboard {
public:
    static constexpr std::string_view plainTextTypeName = wayland_clipboard::plainTextUtf8Type;

    explicit PortalClipboard(std::shared_ptr<PortalRemoteDesktopSession> session,
                             PortalClipboardOptions options = {});
    PortalClipboard(const PortalClipboard&) = delete;
    PortalClipboard& operator=(const PortalClipboard&) = delete;
    // Waits for transfers still running (each within the transfer limit).
    ~PortalClipboard() override;

    std::optional<std::vector<std::unique_ptr<PasteboardItem>>> items() const override;
    void clearForCurrentHost() override;
    bool write(const std::vector<NewPasteboardItem>& items) override;
    std::int64_t changeCount() const override { return changeCount_->load(); }
    std::string plainTextType() const override { return std::string(plainTextTypeName); }

    // Reads `type` of the desktop's selection now; nullopt when it cannot be read.
    std::optional<PasteboardData> read(const std::string& type) const;

private:
    class Item;
    void ownerChanged(const std::vector<std::string>& types, bool sessionIsOwner);
    void transfer(const std::string& type, std::uint32_t serial);
    void reset();
    bool own(wayland_clipboard::ServedTypes served);

    std::shared_ptr<PortalRemoteDesktopSession> session_;
    PortalClipboardOptions options_;
    // Shared with the items handed out, which may outlive a call and the pasteboard.
    std::shared_ptr<std::atomic<std::int64_t>> changeCount_ = std::make_shared<std::atomic<std::int64_t>>(0);

    mutable std::mutex mutex_;
    bool known_ = false;  // the desktop has announced a holder
    std::vector<std::string> foreignTypes_;
    bool owned_ = false;
    wayland_clipboard::ServedTypes served_;

    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex workersMutex_;
    std::list<Worker> workers_;
};

}  // namespace nupo::portal
