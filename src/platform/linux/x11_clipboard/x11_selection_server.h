#pragma once
// Owns a selection for us and watches who owns it, on a thread of its own with its own
// connection and a small unmapped window, so that other programs are answered while the
// main thread is busy:
// - own() takes the selection with new contents; other clients' requests for them are then
//   served at any time (TARGETS, TIMESTAMP, MULTIPLE, each of our targets; INCR for data
//   larger than the server's request size), until another client takes the selection over;
// - the change count moves once for every change of owner the server reports through XFixes,
//   our own take-overs included, and only for those.
// The destructor stops the thread; transfers still running are dropped.

#include <X11/Xlib.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/model/instant.h"
#include "platform/linux/x11_clipboard/x11_connection.h"
#include "platform/linux/x11_clipboard/x11_targets.h"

namespace nupo::x11_clipboard {

class SelectionServer {
public:
    // A transfer whose requestor has stopped taking chunks for this long is dropped.
    static constexpr Duration transferIdleLimit = std::chrono::seconds(5);

    // Throws std::runtime_error when the display cannot be opened or lacks XFixes.
    SelectionServer(const std::string& displayName, std::string_view selectionName);
    SelectionServer(const SelectionServer&) = delete;
    SelectionServer& operator=(const SelectionServer&) = delete;
    ~SelectionServer();

    // Takes the selection with `contents` (empty: we own it and offer nothing). Returns the
    // change count that our take-over produced, once the server has reported it (every owner
    // change before ours is counted by then); nullopt when another client holds a newer
    // claim or nothing was confirmed within `timeout`. Any thread.
    std::optional<std::int64_t> own(std::shared_ptr<const ServedContents> contents, Duration timeout);
    // What we offer now; nullptr while another client (or nobody) owns the selection.
    std::shared_ptr<const ServedContents> ownedContents() const;
    std::int64_t changeCount() const { return changeCount_->load(); }
    // Returns once every owner change that the X server made before the call has been counted
    // (one round trip of the server thread), or after `timeout`. Any thread.
    void sync(Duration timeout) const;
    // The counter itself, for readers that must notice a change after the server is gone.
    std::shared_ptr<const std::atomic<std::int64_t>> changeCounter() const { return changeCount_; }

    // Requests whose data went out incrementally and have not finished (for tests).
    std::size_t runningTransfers() const { return runningTransfers_.load(); }

private:
    struct Command {
        std::uint64_t id = 0;
        std::shared_ptr<const ServedContents> contents;
        Instant deadline;
    };
    struct Ownership {
        std::shared_ptr<const ServedContents> contents;
        std::vector<Atom> targets;  // one per contents entry
        std::vector<Atom> types;
        Time time = CurrentTime;
    };
    struct Acquisition {
        Command command;
        Time time = CurrentTime;  // set once the time stamp has arrived and we took the selection
    };
    struct Transfer {
        Window requestor = None;
        Atom property = None;
        Atom type = None;
        int format = 8;
        std::shared_ptr<const PasteboardData> data;
        std::size_t offset = 0;
        Instant lastActivity;
    };

    void run();
    void answerSync();
    void takeCommand();
    void dispatch(XEvent& event);
    void onTimeStamp(Time time);
    void onOwnerChange(Window owner, Time selectionTime);
    void onSelectionClear();
    void onRequest(const XSelectionRequestEvent& request);
    bool serve(Window requestor, Atom target, Atom property);
    bool serveMultiple(Window requestor, Atom property);
    void startTransfer(Window requestor, Atom property, Atom type, int format,
                       std::shared_ptr<const PasteboardData> data);
    void onPropertyDeleted(const XPropertyEvent& event);
    void expire();
    void finish(std::optional<std::int64_t> result);
    void dropOwnership();
    void forgetTransfer(std::vector<Transfer>::iterator transfer);
    void wake() const;

    Connection connection_;
    Window window_ = None;
    Atom selection_ = None;
    Atom targets_ = None;
    Atom multiple_ = None;
    Atom timestamp_ = None;
    Atom incr_ = None;
    Atom atomPair_ = None;
    Atom stamp_ = None;
    int fixesEventBase_ = 0;
    std::size_t chunkBytes_ = 0;
    int wakeFd_ = -1;
    std::shared_ptr<std::atomic<std::int64_t>> changeCount_;
    std::atomic<std::size_t> runningTransfers_{0};

    // Shared with the callers' threads.
    mutable std::mutex mutex_;
    mutable std::condition_variable finished_;
    mutable std::uint64_t syncsWanted_ = 0;
    std::uint64_t syncsDone_ = 0;
    std::deque<Command> commands_;
    std::map<std::uint64_t, std::optional<std::int64_t>> results_;
    std::set<std::uint64_t> abandoned_;
    std::uint64_t nextId_ = 1;
    std::shared_ptr<const ServedContents> owned_;
    bool stop_ = false;

    // The server thread's own.
    std::optional<Ownership> ownership_;
    std::optional<Acquisition> acquisition_;
    std::vector<Transfer> transfers_;

    std::thread thread_;
};

}  // namespace nupo::x11_clipboard
