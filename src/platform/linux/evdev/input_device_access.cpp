#include "platform/linux/evdev/input_device_access.h"

#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>

#include <cerrno>

namespace nupo::evdev {
namespace {

bool testBit(const unsigned char* bits, unsigned bit) { return (bits[bit / 8] & (1U << (bit % 8))) != 0; }

class KernelInputDeviceAccess final : public InputDeviceAccess {
public:
    std::variant<OpenedInputDevice, int> open(const std::filesystem::path& node) override {
        const int raw = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (raw < 0) return errno;
        OpenedInputDevice device;
        device.fd = io::FileDescriptor(raw);
        unsigned char keys[keyCodeCount / 8] = {};
        if (::ioctl(raw, EVIOCGBIT(EV_KEY, sizeof keys), keys) < 0) return ENOTTY;
        // A keyboard has letters or modifiers; a pointer has a left button. Power buttons, lid
        // switches and the like have neither and are left alone.
        device.hasKeysOrButtons = testBit(keys, KEY_A) || testBit(keys, KEY_LEFTMETA) ||
                                  testBit(keys, KEY_RIGHTCTRL) || testBit(keys, BTN_LEFT);
        device.keyState = [raw]() -> std::optional<KeyState> {
            unsigned char held[keyCodeCount / 8] = {};
            if (::ioctl(raw, EVIOCGKEY(sizeof held), held) < 0) return std::nullopt;
            KeyState state;
            for (unsigned code = 0; code < keyCodeCount; ++code) {
                if (testBit(held, code)) state.set(code);
            }
            return state;
        };
        return device;
    }
};

}  // namespace

std::unique_ptr<InputDeviceAccess> makeKernelInputDeviceAccess() {
    return std::make_unique<KernelInputDeviceAccess>();
}

}  // namespace nupo::evdev
