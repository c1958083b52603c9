// The Wayland event source over stand-ins: input devices that are socket pairs written with
// real input_event records, and a sway socket that answers and sends window events. Shown:
// keys and clicks to the monitors of the right scope, the held modifiers, application switches
// from sway's focus events, and what the source says when no keyboard can be read.

#include "platform/linux/wayland_input/wayland_desktop_event_source.h"

#include <linux/input.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/async/main_loop_executor.h"
#include "platform/linux/evdev/support/socket_device_access.h"
#include "platform/linux/sway/support/fake_sway.h"
#include "support/key_events.h"

namespace nupo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using evdev::standin::SocketDeviceAccess;
using evdev::standin::writeKey;
using ::testing::HasSubstr;

// A GET_TREE reply with one focused window of `pid`.
std::string treeWith(std::int32_t pid, std::int64_t id, const std::string& appId) {
    return R"({"id": 1, "type": "root", "nodes": [{"id": 4, "type": "workspace", "focus": [)" +
           std::to_string(id) + R"(], "nodes": [{"id": )" + std::to_string(id) +
           R"(, "type": "con", "focused": true, "pid": )" + std::to_string(pid) + R"(, "app_id": ")" + appId +
           R"(", "shell": "xdg_shell", "nodes": []}]}]})";
}

std::string focusEvent(std::int32_t pid, std::int64_t id, const std::string& appId) {
    return R"({"change": "focus", "container": {"id": )" + std::to_string(id) +
           R"(, "type": "con", "pid": )" + std::to_string(pid) + R"(, "app_id": ")" + appId +
           R"(", "shell": "xdg_shell"}})";
}

struct Recorded {
    std::mutex mutex;
    std::vector<DesktopEvent> events;
    void add(const DesktopEvent& event) {
        std::lock_guard lock(mutex);
        events.push_back(event);
    }
    std::vector<DesktopEvent> all() {
        std::lock_guard lock(mutex);
        return events;
    }
};

bool waitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class WaylandSourceTest : public ::testing::Test {
protected:
    WaylandSourceTest() {
        fs::remove_all(folder);
        fs::create_directories(folder / "input");
        sway = std::make_unique<sway::testing::FakeSway>(folder / "sway.sock");
    }
    ~WaylandSourceTest() override {
        source.reset();
        sway.reset();
        fs::remove_all(folder);
    }

    void node(const std::string& name) { std::ofstream(folder / "input" / name).put('\0'); }

    void start(bool withSway = true) {
        WaylandDesktopEventSourceOptions options;
        options.inputFolder = folder / "input";
        options.deviceAccess = std::make_unique<SocketDeviceAccess>(devices);
        options.swaySocket = withSway ? (folder / "sway.sock").string() : (folder / "absent.sock").string();
        options.swayWatch = sway::SwayFocusWatchOptions{20ms, 500ms};
        source = std::make_unique<WaylandDesktopEventSource>(executor, nullptr, std::move(options));
    }

    int keyboard(const std::string& name) {
        std::lock_guard lock(devices->mutex);
        return devices->writers.at(name).get();
    }

    // Runs the main executor until `condition` holds (at most 5 s).
    bool runUntil(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        // The loop sleeps until a job comes: a timer wakes it for the deadline.
        executor.postAfter(5s, [] {});
        bool held = false;
        executor.runUntil([&] {
            held = condition();
            return held || std::chrono::steady_clock::now() > deadline;
        });
        return held;
    }
    // Runs what the executor has for a moment.
    void settle() {
        const auto until = std::chrono::steady_clock::now() + 100ms;
        executor.postAfter(100ms, [] {});
        executor.runUntil([&] { return std::chrono::steady_clock::now() > until; });
    }

    fs::path folder =
        fs::path(::testing::TempDir()) / ("wlsource-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::shared_ptr<SocketDeviceAccess::Shared> devices = std::make_shared<SocketDeviceAccess::Shared>();
    MainLoopExecutor executor;
    std::unique_ptr<sway::testing::FakeSway> sway;
    std::unique_ptr<WaylandDesktopEventSource> source;
};

TEST_F(WaylandSourceTest, KeysModifiersEscapeAndClicksReachTheGlobalMonitorsByMask) {
    node("event0");
    start(false);
    Recorded all, onlyKeys;
    auto a = source->addGlobalMonitor(hotkeyEventMask, [&](const DesktopEvent& e) { all.add(e); });
    auto b = source->addGlobalMonitor(eventMaskBit(DesktopEventType::keyDown),
                                      [&](const DesktopEvent& e) { onlyKeys.add(e); });
    auto local = source->addLocalMonitor(
        hotkeyEventMask, [&](const DesktopEvent&) { ADD_FAILURE() << "no window of ours is in front"; });
    const int fd = keyboard("event0");
    writeKey(fd, KEY_RIGHTMETA, 1);
    writeKey(fd, KEY_ESC, 1);
    writeKey(fd, KEY_ESC, 0);
    writeKey(fd, KEY_RIGHTMETA, 0);
    writeKey(fd, BTN_LEFT, 1);
    ASSERT_TRUE(waitUntil([&] { return all.all().size() >= 4; }));
    const std::uint64_t meta = flagsOf(ModifierKey::rightSuper);
    EXPECT_THAT(all.all(), ::testing::ElementsAre(
                               DesktopEvent{DesktopEventType::flagsChanged, key_code::rightCommand, meta},
                               DesktopEvent{DesktopEventType::keyDown, key_code::escape, meta},
                               DesktopEvent{DesktopEventType::flagsChanged, key_code::rightCommand, 0},
                               DesktopEvent{DesktopEventType::leftMouseDown, 0, 0}))
        << "key up is not in the hotkey mask";
    EXPECT_THAT(onlyKeys.all(),
                ::testing::ElementsAre(DesktopEvent{DesktopEventType::keyDown, key_code::escape, meta}));
    EXPECT_EQ(source->inputAccess().state, evdev::InputAccessReport::State::reading);
    EXPECT_EQ(source->activationSource(), "sway") << "a socket is named, even while nothing answers there";
}

TEST_F(WaylandSourceTest, HeldModifiersOverEveryKeyboardWithoutAnyMonitor) {
    node("event0");
    node("event1");
    start(false);
    writeKey(keyboard("event0"), KEY_LEFTSHIFT, 1);
    writeKey(keyboard("event1"), KEY_RIGHTCTRL, 1);
    const std::uint64_t both = flagsOf(ModifierKey::leftShift) | flagsOf(ModifierKey::rightCtrl);
    EXPECT_TRUE(waitUntil([&] { return source->heldModifierFlags() == both; }));
    writeKey(keyboard("event0"), KEY_LEFTSHIFT, 0);
    EXPECT_TRUE(waitUntil([&] { return source->heldModifierFlags() == flagsOf(ModifierKey::rightCtrl); }));
    // The keyboard holding Ctrl goes away: its key counts as let go.
    {
        std::lock_guard lock(devices->mutex);
        devices->writers.erase("event1");
    }
    EXPECT_TRUE(waitUntil([&] { return source->heldModifierFlags() == 0; }));
}

TEST_F(WaylandSourceTest, WithoutReadableKeyboardsItSaysWhyAndStillWorks) {
    struct Case {
        bool deviceDenied;
        evdev::InputAccessReport::State state;
        const char* inReason;
    };
    for (const Case& c :
         {Case{true, evdev::InputAccessReport::State::notPermitted, "sudo usermod -aG input $USER"},
          Case{false, evdev::InputAccessReport::State::noDevices, "/dev/input"}}) {
        source.reset();
        fs::remove_all(folder / "input");
        fs::create_directories(folder / "input");
        if (c.deviceDenied) {
            node("event0");
            std::lock_guard lock(devices->mutex);
            devices->denied.insert("event0");
        }
        sway->setTree(treeWith(4242, 10, "foot"));
        sway->start();
        const int subscribed = sway->subscriptions();
        start();
        const auto report = source->inputAccess();
        EXPECT_EQ(report.state, c.state);
        EXPECT_THAT(report.reason, HasSubstr(c.inReason));
        EXPECT_THAT(report.reason, HasSubstr(c.deviceDenied ? "input グループ" : "キーボード"));
        // Registrations succeed and the application switches still come.
        auto monitor = source->addGlobalMonitor(hotkeyEventMask, [](const DesktopEvent&) {});
        int switches = 0;
        auto observer = source->observe(SessionNotification::didActivateApplication, [&] { ++switches; });
        ASSERT_TRUE(waitUntil([&] { return sway->subscriptions() > subscribed; }));
        settle();
        sway->pushWindowEvent(focusEvent(4343, 11, "zenity"));
        EXPECT_TRUE(runUntil([&] { return switches == 1; }));
        EXPECT_EQ(source->heldModifierFlags(), 0u);
        source.reset();
        sway->stop();
    }
}

TEST_F(WaylandSourceTest, ASwitchIsAnotherApplicationNotAnotherWindowOrTheFirstReport) {
    sway->setTree(treeWith(1000, 10, "foot"));
    sway->start();
    start();
    int switches = 0;
    auto observer = source->observe(SessionNotification::didActivateApplication, [&] { ++switches; });
    ASSERT_TRUE(waitUntil([&] { return sway->subscriptions() == 1; }));
    settle();
    EXPECT_EQ(switches, 0) << "the window in front at the start is no switch";

    sway->pushWindowEvent(focusEvent(1000, 12, "foot"));  // another window of the same foot
    settle();
    EXPECT_EQ(switches, 0);
    sway->pushWindowEvent(focusEvent(2000, 13, "zenity"));
    EXPECT_TRUE(runUntil([&] { return switches == 1; }));
    sway->pushWindowEvent(focusEvent(1000, 10, "foot"));
    EXPECT_TRUE(runUntil([&] { return switches == 2; }));

    // sway restarts with another application in front: that is a switch too.
    sway->stop();
    sway->setTree(treeWith(3000, 20, "kitty"));
    sway->start();
    EXPECT_TRUE(runUntil([&] { return switches == 3; }));
    observer = Registration();
    sway->pushWindowEvent(focusEvent(1000, 10, "foot"));
    settle();
    EXPECT_EQ(switches, 3) << "an observer that has gone is not called";
}

TEST_F(WaylandSourceTest, OurOwnWindowInFrontSendsTheEventsToTheLocalMonitors) {
    node("event0");
    sway->setTree(treeWith(4000, 10, "foot"));
    sway->start();
    start();
    Recorded global, local;
    auto g = source->addGlobalMonitor(hotkeyEventMask, [&](const DesktopEvent& e) { global.add(e); });
    auto l = source->addLocalMonitor(hotkeyEventMask, [&](const DesktopEvent& e) { local.add(e); });
    ASSERT_TRUE(waitUntil([&] { return sway->subscriptions() == 1; }));
    settle();
    writeKey(keyboard("event0"), KEY_ESC, 1);
    ASSERT_TRUE(waitUntil([&] { return global.all().size() == 1; }));

    sway->pushWindowEvent(focusEvent(static_cast<std::int32_t>(::getpid()), 30, "nupo2"));
    std::this_thread::sleep_for(100ms);
    writeKey(keyboard("event0"), KEY_ESC, 1);
    ASSERT_TRUE(waitUntil([&] { return local.all().size() == 1; }));
    EXPECT_EQ(global.all().size(), 1u) << "each event goes to one scope";
}

TEST_F(WaylandSourceTest, AMonitorMayUnregisterFromItsOwnHandlerAndTokensOutliveTheSource) {
    node("event0");
    start(false);
    Registration token;
    int calls = 0;
    token = source->addGlobalMonitor(hotkeyEventMask, [&](const DesktopEvent&) {
        ++calls;
        token = Registration();
    });
    Recorded after;
    auto other = source->addGlobalMonitor(hotkeyEventMask, [&](const DesktopEvent& e) { after.add(e); });
    writeKey(keyboard("event0"), KEY_ESC, 1);
    writeKey(keyboard("event0"), KEY_ESC, 1);
    ASSERT_TRUE(waitUntil([&] { return after.all().size() == 2; }));
    EXPECT_EQ(calls, 1);
    auto outliving = source->observe(SessionNotification::didActivateApplication, [] {});
    source.reset();
    other = Registration();
    outliving = Registration();
}

}  // namespace
}  // namespace nupo
