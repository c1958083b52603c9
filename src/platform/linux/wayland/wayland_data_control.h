#pragma once
// One connection to the compositor's data-control protocol (zwlr_data_control_manager_v1) for
// one selection of the first seat, run by a thread of its own: it follows the selection (each
// selection event moves the change count), serves our contents to whoever asks, and carries
// out the requests of other threads.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/instant.h"
#include "platform/linux/wayland/wayland_offers.h"

namespace nupo {

enum class WaylandSelection { clipboard, primary };

namespace wayland_clipboard {

struct SelectionState {
    std::int64_t changeCount = 0;
    // Someone holds the selection (it may offer no type at all).
    bool present = false;
    // The holder's MIME types, listed as in listedTypes().
    std::vector<std::string> types;
    // Our contents while our own source holds the selection.
    std::shared_ptr<const ServedTypes> owned;
};

class DataControl {
public:
    // Connects to `displayName` (empty: $WAYLAND_DISPLAY) and learns the current selection.
    // Throws std::runtime_error when there is no display, no seat, or the compositor lacks the
    // protocol (or, for the primary selection, its second version).
    DataControl(const std::string& displayName, WaylandSelection selection, Duration transferLimit);
    DataControl(const DataControl&) = delete;
    DataControl& operator=(const DataControl&) = delete;
    // Stops the thread; our contents are no longer served after it.
    ~DataControl();

    // Waits until the compositor has handled every request made so far and its answers are in:
    // a change of selection it made before the call is then counted. False on timeout or when
    // the connection is gone.
    bool sync(Duration timeout) const;
    SelectionState state() const;
    std::int64_t changeCount() const;

    // Takes the selection with these contents (possibly none); true once the compositor has
    // confirmed it and no one took it over in the meantime.
    bool own(std::shared_ptr<const ServedTypes> contents, Duration timeout);
    // Asks the holder for `type` through `fd`, which this takes over. False when the selection
    // changed after `changeCount` or the request could not be made within the timeout.
    bool receive(std::int64_t changeCount, const std::string& type, int fd, Duration timeout);

    // Our transfers to other clients still running.
    std::size_t runningTransfers() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace wayland_clipboard
}  // namespace nupo
