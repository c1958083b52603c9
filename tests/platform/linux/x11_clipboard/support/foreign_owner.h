#pragma once
// "Another program" owning a selection with several targets at once, which xclip cannot do:
// this test program started again as a separate process that serves the targets with raw
// Xlib (TARGETS, TIMESTAMP, each target in its own type and format, INCR above 128 KiB) until
// it loses the selection or is killed. It reports "ready" once it owns the selection, then
// "incr TARGET" when a transfer goes out in chunks and "done TARGET" when it has finished.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/clipboard/pasteboard.h"
#include "platform/linux/x11_clipboard/support/child_process.h"

namespace nupo::x11_test {

class ForeignOwner {
public:
    struct Target {
        Target(std::string name, PasteboardData data, std::string type = {}, int format = 8)
            : name(std::move(name)), data(std::move(data)), type(std::move(type)), format(format) {}
        std::string name;
        PasteboardData data;
        std::string type;  // empty: the target's name
        int format = 8;    // 16 and 32: data packed in 2 or 4 bytes a unit, machine order
    };
    enum class Mode {
        serve,
        // Sends the first chunk of an INCR transfer, then nothing more.
        stallIncrement,
    };

    // Throws when the helper does not come up owning the selection.
    ForeignOwner(std::string_view selection, std::vector<Target> targets, Mode mode = Mode::serve);
    ForeignOwner(const ForeignOwner&) = delete;
    ForeignOwner& operator=(const ForeignOwner&) = delete;
    ~ForeignOwner();

    std::optional<std::string> nextReport(std::chrono::milliseconds timeout = std::chrono::seconds(3));
    ChildProcess& process() { return *process_; }

private:
    std::string directory_;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace nupo::x11_test
