#pragma once
// Opening the kernel's input devices, behind a seam so the monitor can be driven in tests by
// streams written into a socket pair (no test machine has /dev/input or /dev/uinput).

#include <filesystem>
#include <memory>
#include <optional>
#include <variant>

#include "core/io/file_descriptor.h"
#include "platform/linux/evdev/evdev_event_stream.h"

namespace nupo::evdev {

struct OpenedInputDevice {
    io::FileDescriptor fd;  // non-blocking, read-only
    // Has keys (a keyboard) or mouse buttons: the only devices worth reading.
    bool hasKeysOrButtons = false;
    EvdevEventStream::KeyStateQuery keyState;
};

class InputDeviceAccess {
public:
    virtual ~InputDeviceAccess() = default;
    // The open device, or the errno of the failure (EACCES when the user may not read it).
    virtual std::variant<OpenedInputDevice, int> open(const std::filesystem::path& node) = 0;
};

// The real devices: open(2) read-only and non-blocking, EVIOCGBIT for what the device has,
// EVIOCGKEY for what it holds. Never EVIOCGRAB: other programs keep every key.
std::unique_ptr<InputDeviceAccess> makeKernelInputDeviceAccess();

}  // namespace nupo::evdev
