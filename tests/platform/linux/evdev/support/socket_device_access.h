#pragma once
// Stand-in input devices: each node the monitor opens is one end of a socket pair, and the test
// (or benchmark) writes real input_event records into the other end.

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/linux/evdev/input_device_access.h"

namespace nupo::evdev::standin {

class SocketDeviceAccess final : public InputDeviceAccess {
public:
    struct Shared {
        std::mutex mutex;
        std::map<std::string, io::FileDescriptor> writers;  // by node name
        std::set<std::string> denied;                       // open fails with EACCES
        std::set<std::string> notKeyboards;                 // neither keys nor buttons
    };
    explicit SocketDeviceAccess(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    std::variant<OpenedInputDevice, int> open(const std::filesystem::path& node) override;

private:
    std::shared_ptr<Shared> shared_;
};

// One key record and its SYN_REPORT, as a keyboard sends them.
void writeKey(int fd, std::uint16_t code, std::int32_t value);

}  // namespace nupo::evdev::standin
