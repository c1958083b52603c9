#pragma once
// Every keyboard and mouse of the machine, read-only, on a thread of its own: the devices under
// /dev/input that can be opened, the ones plugged in later (inotify; udev grants access a moment
// after the node appears, so a change of its attributes is a second chance), and the ones that
// go away (their held keys are let go). Events go to the sink on the monitor's thread.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/io/file_descriptor.h"
#include "platform/linux/evdev/input_device_access.h"

namespace nupo::evdev {

struct InputAccessReport {
    enum class State {
        reading,       // at least one keyboard or mouse is read
        noDevices,     // nothing under the folder at all
        notPermitted,  // devices exist, but this user may not read them
    };
    State state = State::noDevices;
    int devicesRead = 0;
    int devicesRefused = 0;
    // For the user: what is wrong and what to do; empty while reading.
    std::string reason;

    bool operator==(const InputAccessReport&) const = default;
};

// The user's text for a report with no device read.
std::string inputAccessReason(InputAccessReport::State state);

class EvdevInputMonitor {
public:
    using Sink = std::function<void(const DesktopEvent&)>;

    EvdevInputMonitor(std::filesystem::path folder, std::unique_ptr<InputDeviceAccess> access, Sink sink);
    ~EvdevInputMonitor();
    EvdevInputMonitor(const EvdevInputMonitor&) = delete;
    EvdevInputMonitor& operator=(const EvdevInputMonitor&) = delete;

    // Opens what can be opened now (so the report is true when this returns) and starts the
    // thread. Throws std::system_error when the thread's own descriptors cannot be made.
    void start();
    InputAccessReport report() const;

private:
    struct Device;
    void run();
    void scan();
    void tryOpen(const std::filesystem::path& node);
    void close(std::size_t index);
    void updateReport();
    void readInotify();

    std::filesystem::path folder_;
    std::unique_ptr<InputDeviceAccess> access_;
    Sink sink_;
    EvdevKeyTranslator translator_;
    io::FileDescriptor inotify_;
    io::FileDescriptor waker_;
    std::vector<std::unique_ptr<Device>> devices_;
    std::vector<std::string> refused_;  // node names we could not open for want of permission
    DeviceId nextId_ = 1;
    mutable std::mutex mutex_;
    InputAccessReport report_;
    std::thread thread_;
};

}  // namespace nupo::evdev
