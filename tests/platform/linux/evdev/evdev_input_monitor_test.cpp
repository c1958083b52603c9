// The device monitor over a folder of stand-in device nodes: each node the monitor opens is one
// end of a socket pair the test writes real input_event records into. Shown: devices present at
// start and plugged in later, access granted after the node appears, unplugging with a key held,
// devices that are no keyboard, and the report with its reason for the user.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

#include "platform/linux/evdev/evdev_input_monitor.h"
#include "platform/linux/evdev/support/socket_device_access.h"
#include "support/key_events.h"

namespace nupo::evdev {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

using namespace key_events;

using standin::SocketDeviceAccess;

struct MonitorFixture : ::testing::Test {
    fs::path folder =
        fs::path(::testing::TempDir()) / ("evdev-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::shared_ptr<SocketDeviceAccess::Shared> shared = std::make_shared<SocketDeviceAccess::Shared>();
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<DesktopEvent> events;
    std::unique_ptr<EvdevInputMonitor> monitor;

    MonitorFixture() {
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    ~MonitorFixture() override {
        monitor.reset();
        fs::remove_all(folder);
    }

    void node(const std::string& name) { std::ofstream(folder / name).put('\0'); }

    void start() {
        monitor = std::make_unique<EvdevInputMonitor>(folder, std::make_unique<SocketDeviceAccess>(shared),
                                                      [this](const DesktopEvent& e) {
                                                          std::lock_guard lock(mutex);
                                                          events.push_back(e);
                                                          arrived.notify_all();
                                                      });
        monitor->start();
    }

    // Waits for the monitor's thread (a generous bound: a slow machine must not fail the test).
    bool waitFor(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            {
                std::lock_guard lock(mutex);
                if (done()) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::lock_guard lock(mutex);
        return done();
    }
    bool waitForEvents(std::size_t count) {
        return waitFor([&] { return events.size() >= count; });
    }
    bool waitForDevicesRead(int count) {
        return waitFor([&] { return monitor->report().devicesRead == count; });
    }

    bool writer(const std::string& name) {
        std::lock_guard lock(shared->mutex);
        return shared->writers.count(name) != 0;
    }
    void send(const std::string& name, std::uint16_t code, std::int32_t value) {
        std::lock_guard lock(shared->mutex);
        standin::writeKey(shared->writers.at(name).get(), code, value);
    }
    void unplug(const std::string& name) {
        std::lock_guard lock(shared->mutex);
        shared->writers.erase(name);
    }
    std::vector<DesktopEvent> seen() {
        std::lock_guard lock(mutex);
        return events;
    }
};

TEST_F(MonitorFixture, ReadsEveryKeyboardPresentAtStartAsOne) {
    node("event0");
    node("event3");
    node("mouse0");  // the old mouse interface is not an event node
    start();
    const auto report = monitor->report();
    EXPECT_EQ(report.state, InputAccessReport::State::reading);
    EXPECT_EQ(report.devicesRead, 2);
    EXPECT_EQ(report.reason, "");

    send("event0", KEY_LEFTSHIFT, 1);
    ASSERT_TRUE(waitForEvents(1));
    send("event3", KEY_RIGHTMETA, 1);
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ(seen()[1], flagsChanged(key_code::rightCommand, C | RC | S));
}

TEST_F(MonitorFixture, AKeyboardPluggedInLaterIsRead) {
    start();
    EXPECT_EQ(monitor->report().state, InputAccessReport::State::noDevices);
    node("event7");
    ASSERT_TRUE(waitForDevicesRead(1));
    send("event7", KEY_RIGHTMETA, 1);
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(seen()[0], flagsChanged(key_code::rightCommand, C | RC));
}

TEST_F(MonitorFixture, AccessGrantedAfterTheNodeAppearedIsTakenUp) {
    shared->denied.insert("event2");
    node("event2");
    start();
    auto report = monitor->report();
    EXPECT_EQ(report.state, InputAccessReport::State::notPermitted);
    EXPECT_EQ(report.devicesRefused, 1);
    EXPECT_THAT(report.reason, HasSubstr("input グループ"));
    EXPECT_THAT(report.reason, HasSubstr("sudo usermod -aG input $USER"));

    // udev sets the node's permissions a moment after creating it.
    {
        std::lock_guard lock(shared->mutex);
        shared->denied.clear();
    }
    fs::permissions(folder / "event2", fs::perms::owner_read | fs::perms::group_read);
    ASSERT_TRUE(waitForDevicesRead(1));
    EXPECT_EQ(monitor->report().state, InputAccessReport::State::reading);
    EXPECT_EQ(monitor->report().devicesRefused, 0);
}

TEST_F(MonitorFixture, AnUnpluggedKeyboardLetsGoOfTheTrigger) {
    node("event1");
    start();
    send("event1", KEY_RIGHTMETA, 1);
    ASSERT_TRUE(waitForEvents(1));
    unplug("event1");
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ(seen()[1], flagsChanged(key_code::rightCommand, 0));
    EXPECT_TRUE(waitForDevicesRead(0));
}

TEST_F(MonitorFixture, ARemovedNodeIsClosed) {
    node("event4");
    start();
    ASSERT_EQ(monitor->report().devicesRead, 1);
    fs::remove(folder / "event4");
    EXPECT_TRUE(waitForDevicesRead(0));
    EXPECT_EQ(monitor->report().state, InputAccessReport::State::noDevices);
}

TEST_F(MonitorFixture, DevicesWithoutKeysOrButtonsAreLeftAlone) {
    shared->notKeyboards.insert("event9");  // a lid switch, a power button
    node("event9");
    start();
    EXPECT_EQ(monitor->report().devicesRead, 0);
    EXPECT_EQ(monitor->report().state, InputAccessReport::State::noDevices);
}

TEST(EvdevInputMonitor, AMissingFolderIsToldAsNoDevices) {
    EvdevInputMonitor monitor(
        fs::path(::testing::TempDir()) / "no-such-input-folder",
        std::make_unique<SocketDeviceAccess>(std::make_shared<SocketDeviceAccess::Shared>()),
        [](const DesktopEvent&) {});
    monitor.start();
    EXPECT_EQ(monitor.report().state, InputAccessReport::State::noDevices);
    EXPECT_THAT(monitor.report().reason, HasSubstr("/dev/input"));
}

}  // namespace
}  // namespace nupo::evdev
