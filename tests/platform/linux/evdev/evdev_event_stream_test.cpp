// Reading a device's records: frames applied at SYN_REPORT, records split across reads, the
// gap after SYN_DROPPED closed from the device's key state, and a real descriptor read to the end.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "core/io/file_descriptor.h"
#include "platform/linux/evdev/evdev_event_stream.h"
#include "support/key_events.h"

namespace nupo::evdev {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using namespace key_events;

input_event rec(std::uint16_t type, std::uint16_t code, std::int32_t value) {
    input_event e{};
    e.type = type;
    e.code = code;
    e.value = value;
    return e;
}
input_event keyRec(std::uint16_t code, std::int32_t value) { return rec(EV_KEY, code, value); }
input_event report() { return rec(EV_SYN, SYN_REPORT, 0); }
input_event dropped() { return rec(EV_SYN, SYN_DROPPED, 0); }

std::vector<std::byte> bytesOf(const std::vector<input_event>& records) {
    std::vector<std::byte> bytes(records.size() * sizeof(input_event));
    std::memcpy(bytes.data(), records.data(), bytes.size());
    return bytes;
}

struct StreamFixture : ::testing::Test {
    EvdevKeyTranslator translator;
    std::optional<KeyState> deviceState = KeyState{};
    int stateQueries = 0;
    std::vector<DesktopEvent> events;
    EvdevEventStream stream{7, translator,
                            [this] {
                                ++stateQueries;
                                return deviceState;
                            },
                            [this](const DesktopEvent& e) { events.push_back(e); }};
};

TEST_F(StreamFixture, AFrameIsAppliedAtItsReport) {
    const auto bytes = bytesOf({rec(EV_MSC, MSC_SCAN, 0x700e7), keyRec(KEY_RIGHTMETA, 1)});
    stream.feed(bytes);
    EXPECT_THAT(events, IsEmpty());
    stream.feed(bytesOf({report()}));
    EXPECT_THAT(events, ElementsAre(flagsChanged(key_code::rightCommand, C | RC)));
}

TEST_F(StreamFixture, RecordsSplitAcrossReadsAreJoined) {
    const auto bytes = bytesOf({keyRec(KEY_RIGHTMETA, 1), report(), keyRec(KEY_RIGHTMETA, 0), report()});
    // One byte at a time: the worst a pipe can do.
    for (std::size_t i = 0; i < bytes.size(); ++i) stream.feed(std::span(bytes).subspan(i, 1));
    EXPECT_THAT(events, ElementsAre(flagsChanged(key_code::rightCommand, C | RC),
                                    flagsChanged(key_code::rightCommand, 0)));
}

TEST_F(StreamFixture, AfterDroppedEventsTheDeviceStateClosesTheGap) {
    stream.feed(bytesOf({keyRec(KEY_RIGHTMETA, 1), report()}));
    events.clear();
    // The release of the trigger was lost with the overflow; Shift went down meanwhile.
    deviceState = KeyState{};
    deviceState->set(KEY_LEFTSHIFT);
    stream.feed(bytesOf({keyRec(KEY_A, 1), dropped(), keyRec(KEY_A, 0), keyRec(KEY_RIGHTMETA, 0), report()}));
    EXPECT_EQ(stateQueries, 1);
    EXPECT_THAT(events,
                ElementsAre(flagsChanged(key_code::rightCommand, 0), flagsChanged(key_code::shift, S)));
    // Reading goes on normally after the gap.
    events.clear();
    stream.feed(bytesOf({keyRec(KEY_LEFTSHIFT, 0), report()}));
    EXPECT_THAT(events, ElementsAre(flagsChanged(key_code::shift, 0)));
}

TEST_F(StreamFixture, AGapTheDeviceCannotAccountForLetsEverythingGo) {
    stream.feed(bytesOf({keyRec(KEY_RIGHTMETA, 1), report()}));
    events.clear();
    deviceState.reset();
    stream.feed(bytesOf({dropped(), report()}));
    EXPECT_THAT(events, ElementsAre(flagsChanged(key_code::rightCommand, 0)));
}

TEST_F(StreamFixture, SeedTakesWhatIsHeldAtOpening) {
    deviceState->set(KEY_RIGHTMETA);
    stream.seed();
    EXPECT_THAT(events, ElementsAre(flagsChanged(key_code::rightCommand, C | RC)));
    EXPECT_EQ(translator.flags(), C | RC);
}

TEST_F(StreamFixture, ReadsADescriptorUntilItIsDrainedAndSeesItsEnd) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair), 0);
    io::FileDescriptor reader(pair[0]);
    io::FileDescriptor writer(pair[1]);
    std::vector<input_event> records;
    for (int i = 0; i < 100; ++i) {  // more than one read's buffer
        records.push_back(keyRec(KEY_A, 1));
        records.push_back(report());
        records.push_back(keyRec(KEY_A, 0));
        records.push_back(report());
    }
    const auto bytes = bytesOf(records);
    ASSERT_EQ(::write(writer.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    EXPECT_EQ(stream.readFrom(reader.get()), EvdevEventStream::ReadOutcome::drained);
    EXPECT_EQ(events.size(), 200U);
    writer.reset();
    EXPECT_EQ(stream.readFrom(reader.get()), EvdevEventStream::ReadOutcome::endOfFile);
}

}  // namespace
}  // namespace nupo::evdev
