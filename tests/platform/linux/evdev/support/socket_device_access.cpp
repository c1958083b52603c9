#include "platform/linux/evdev/support/socket_device_access.h"

#include <linux/input.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace nupo::evdev::standin {

std::variant<OpenedInputDevice, int> SocketDeviceAccess::open(const std::filesystem::path& node) {
    std::lock_guard lock(shared_->mutex);
    const auto name = node.filename().string();
    if (shared_->denied.count(name) != 0) return EACCES;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) return errno;
    OpenedInputDevice device;
    device.fd = io::FileDescriptor(pair[0]);
    device.hasKeysOrButtons = shared_->notKeyboards.count(name) == 0;
    device.keyState = [] { return std::optional<KeyState>(KeyState{}); };
    shared_->writers[name] = io::FileDescriptor(pair[1]);
    return device;
}

void writeKey(int fd, std::uint16_t code, std::int32_t value) {
    input_event records[2]{};
    records[0].type = EV_KEY;
    records[0].code = code;
    records[0].value = value;
    records[1].type = EV_SYN;
    records[1].code = SYN_REPORT;
    if (::write(fd, records, sizeof records) != static_cast<ssize_t>(sizeof records)) {
        throw std::runtime_error("could not write to the stand-in device");
    }
}

}  // namespace nupo::evdev::standin
