#include "platform/linux/evdev/evdev_event_stream.h"

#include <linux/input.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nupo::evdev {

EvdevEventStream::EvdevEventStream(DeviceId device, EvdevKeyTranslator& translator, KeyStateQuery keyState,
                                   Sink sink)
    : device_(device), translator_(translator), keyState_(std::move(keyState)), sink_(std::move(sink)) {}

void EvdevEventStream::emit(const std::vector<DesktopEvent>& events) {
    for (const auto& event : events) sink_(event);
}

void EvdevEventStream::seed() {
    if (auto held = keyState_ ? keyState_() : std::nullopt) emit(translator_.resync(device_, *held));
}

void EvdevEventStream::resync() {
    frame_.clear();
    if (auto held = keyState_ ? keyState_() : std::nullopt) {
        emit(translator_.resync(device_, *held));
    } else {
        // Without the device's word on what is held, assume nothing is: a stuck trigger would
        // record forever, a released one at worst ends a recording early.
        emit(translator_.resync(device_, KeyState{}));
    }
}

void EvdevEventStream::record(const input_event& event) {
    if (event.type == EV_SYN) {
        if (event.code == SYN_DROPPED) {
            dropping_ = true;
            frame_.clear();
            return;
        }
        if (event.code != SYN_REPORT) return;
        if (dropping_) {
            dropping_ = false;
            resync();
            return;
        }
        for (const auto& [code, value] : frame_) {
            if (auto out = translator_.key(device_, code, value)) sink_(*out);
        }
        frame_.clear();
        return;
    }
    if (dropping_ || event.type != EV_KEY) return;
    frame_.emplace_back(event.code, event.value);
}

void EvdevEventStream::feed(std::span<const std::byte> bytes) {
    constexpr std::size_t size = sizeof(input_event);
    auto consume = [this](const std::byte* data) {
        input_event event;
        std::memcpy(&event, data, size);
        record(event);
    };
    if (!partial_.empty()) {
        const std::size_t take = std::min(size - partial_.size(), bytes.size());
        partial_.insert(partial_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
        bytes = bytes.subspan(take);
        if (partial_.size() < size) return;
        consume(partial_.data());
        partial_.clear();
    }
    while (bytes.size() >= size) {
        consume(bytes.data());
        bytes = bytes.subspan(size);
    }
    partial_.assign(bytes.begin(), bytes.end());
}

EvdevEventStream::ReadOutcome EvdevEventStream::readFrom(int fd) {
    std::byte buffer[sizeof(input_event) * 64];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            feed(std::span(buffer, static_cast<std::size_t>(got)));
            continue;
        }
        if (got == 0) return ReadOutcome::endOfFile;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return ReadOutcome::drained;
        return ReadOutcome::failed;
    }
}

}  // namespace nupo::evdev
