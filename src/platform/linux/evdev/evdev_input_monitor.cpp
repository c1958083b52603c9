#include "platform/linux/evdev/evdev_input_monitor.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace nupo::evdev {

struct EvdevInputMonitor::Device {
    std::string name;
    OpenedInputDevice opened;
    std::unique_ptr<EvdevEventStream> stream;
    DeviceId id = 0;
};

namespace {

bool isEventNode(const std::string& name) {
    return name.size() > 5 && name.compare(0, 5, "event") == 0 &&
           std::all_of(name.begin() + 5, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string inputAccessReason(InputAccessReport::State state) {
    switch (state) {
        case InputAccessReport::State::reading: return {};
        case InputAccessReport::State::noDevices:
            return "キーボードが見つかりません（/dev/input に入力デバイスがありません）。";
        case InputAccessReport::State::notPermitted:
            return "キーボードを読み取る権限がありません（input グループに入っていません）。端末で "
                   "sudo usermod -aG input $USER を実行し、ログインし直してください。";
    }
    return {};
}

EvdevInputMonitor::EvdevInputMonitor(std::filesystem::path folder, std::unique_ptr<InputDeviceAccess> access,
                                     Sink sink)
    : folder_(std::move(folder)), access_(std::move(access)), sink_(std::move(sink)) {
    report_.reason = inputAccessReason(report_.state);
}

EvdevInputMonitor::~EvdevInputMonitor() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(waker_.get(), &one, sizeof one);
        thread_.join();
    }
}

void EvdevInputMonitor::start() {
    waker_ = io::FileDescriptor(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!waker_.isOpen()) throw std::system_error(errno, std::generic_category(), "eventfd");
    inotify_ = io::FileDescriptor(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    if (!inotify_.isOpen()) throw std::system_error(errno, std::generic_category(), "inotify_init1");
    // A missing folder is not an error: a machine with no input devices yet is told as such.
    ::inotify_add_watch(inotify_.get(), folder_.c_str(), IN_CREATE | IN_ATTRIB | IN_DELETE | IN_MOVED_TO);
    scan();
    thread_ = std::thread([this] { run(); });
}

InputAccessReport EvdevInputMonitor::report() const {
    std::lock_guard lock(mutex_);
    return report_;
}

void EvdevInputMonitor::scan() {
    std::error_code error;
    std::vector<std::filesystem::path> nodes;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
        if (isEventNode(entry.path().filename().string())) nodes.push_back(entry.path());
    }
    std::sort(nodes.begin(), nodes.end());
    for (const auto& node : nodes) tryOpen(node);
    updateReport();
}

void EvdevInputMonitor::tryOpen(const std::filesystem::path& node) {
    const std::string name = node.filename().string();
    if (std::any_of(devices_.begin(), devices_.end(), [&](const auto& d) { return d->name == name; })) return;
    auto opened = access_->open(node);
    if (const int* error = std::get_if<int>(&opened)) {
        const bool refused = *error == EACCES || *error == EPERM;
        const bool known = std::find(refused_.begin(), refused_.end(), name) != refused_.end();
        if (refused && !known) refused_.push_back(name);
        if (!refused && known) refused_.erase(std::find(refused_.begin(), refused_.end(), name));
        return;
    }
    refused_.erase(std::remove(refused_.begin(), refused_.end(), name), refused_.end());
    auto& device = std::get<OpenedInputDevice>(opened);
    if (!device.hasKeysOrButtons) return;
    auto entry = std::make_unique<Device>();
    entry->name = name;
    entry->id = nextId_++;
    entry->opened = std::move(device);
    entry->stream = std::make_unique<EvdevEventStream>(entry->id, translator_, entry->opened.keyState, sink_);
    entry->stream->seed();
    devices_.push_back(std::move(entry));
}

void EvdevInputMonitor::close(std::size_t index) {
    const DeviceId id = devices_[index]->id;
    devices_.erase(devices_.begin() + static_cast<std::ptrdiff_t>(index));
    for (const auto& event : translator_.removeDevice(id)) sink_(event);
}

void EvdevInputMonitor::updateReport() {
    InputAccessReport next;
    next.devicesRead = static_cast<int>(devices_.size());
    next.devicesRefused = static_cast<int>(refused_.size());
    if (next.devicesRead > 0) {
        next.state = InputAccessReport::State::reading;
    } else if (next.devicesRefused > 0) {
        next.state = InputAccessReport::State::notPermitted;
    } else {
        next.state = InputAccessReport::State::noDevices;
    }
    next.reason = inputAccessReason(next.state);
    std::lock_guard lock(mutex_);
    report_ = std::move(next);
}

void EvdevInputMonitor::readInotify() {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(inotify_.get(), buffer, sizeof buffer);
        if (got <= 0) return;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->len == 0) continue;
            const std::string name = event->name;
            if (!isEventNode(name)) continue;
            if ((event->mask & IN_DELETE) != 0) {
                refused_.erase(std::remove(refused_.begin(), refused_.end(), name), refused_.end());
                for (std::size_t i = 0; i < devices_.size(); ++i) {
                    if (devices_[i]->name == name) {
                        close(i);
                        break;
                    }
                }
            } else {
                tryOpen(folder_ / name);
            }
        }
    }
}

void EvdevInputMonitor::run() {
    std::vector<pollfd> fds;
    for (;;) {
        fds.clear();
        fds.push_back({waker_.get(), POLLIN, 0});
        fds.push_back({inotify_.get(), POLLIN, 0});
        for (const auto& device : devices_) fds.push_back({device->opened.fd.get(), POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if ((fds[0].revents & POLLIN) != 0) return;
        if ((fds[1].revents & POLLIN) != 0) readInotify();
        // Back to front, so closing one keeps the indices of the rest.
        for (std::size_t i = fds.size(); i-- > 2;) {
            if (fds[i].revents == 0) continue;
            const std::size_t index = i - 2;
            if (index >= devices_.size() || devices_[index]->opened.fd.get() != fds[i].fd) continue;
            const auto outcome = devices_[index]->stream->readFrom(fds[i].fd);
            if (outcome != EvdevEventStream::ReadOutcome::drained) close(index);
        }
        updateReport();
    }
}

}  // namespace nupo::evdev
