#pragma once
// Reads one input device's records (struct input_event) and hands the translated events on.
// The kernel groups records into frames ended by SYN_REPORT; a frame is applied whole, and after
// SYN_DROPPED (the device's buffer overflowed) the rest of that frame is thrown away and the key
// state is read afresh from the device, as libevdev does. The bytes may come from a pipe in
// tests, so a record split over two reads is put back together.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "platform/linux/evdev/evdev_key_translator.h"

struct input_event;

namespace nupo::evdev {

class EvdevEventStream {
public:
    // The keys the device holds now (EVIOCGKEY on a real device); nullopt when it cannot tell.
    using KeyStateQuery = std::function<std::optional<KeyState>()>;
    using Sink = std::function<void(const DesktopEvent&)>;

    EvdevEventStream(DeviceId device, EvdevKeyTranslator& translator, KeyStateQuery keyState, Sink sink);

    // Takes the keys the device holds when it is first opened.
    void seed();
    // Bytes as read from the device, in any split.
    void feed(std::span<const std::byte> bytes);

    enum class ReadOutcome { drained, endOfFile, failed };
    // Reads a non-blocking descriptor until it has nothing more; the error number is left in
    // errno when the outcome is `failed` (ENODEV when the device was unplugged).
    ReadOutcome readFrom(int fd);

private:
    void record(const input_event& event);
    void resync();
    void emit(const std::vector<DesktopEvent>& events);

    DeviceId device_;
    EvdevKeyTranslator& translator_;
    KeyStateQuery keyState_;
    Sink sink_;
    std::vector<std::byte> partial_;
    // EV_KEY records of the frame in progress: code and value.
    std::vector<std::pair<std::uint16_t, std::int32_t>> frame_;
    bool dropping_ = false;
};

}  // namespace nupo::evdev
