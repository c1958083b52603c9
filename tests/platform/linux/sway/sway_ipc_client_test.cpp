#include "platform/linux/sway/sway_ipc_client.h"

#include <stdlib.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/sway/support/fake_sway.h"

namespace nupo::sway {
namespace {

using namespace std::chrono_literals;
using testing::FakeSway;
using testing::recordedReply;

class SwaySocket : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/nupo-sway-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
        path = folder / "sway-ipc.sock";
        sway = std::make_unique<FakeSway>(path);
        sway->setTree(recordedReply("tree_two_windows.json"));
    }
    void TearDown() override {
        sway.reset();
        std::filesystem::remove_all(folder);
    }

    std::filesystem::path folder;
    std::filesystem::path path;
    std::unique_ptr<FakeSway> sway;
};

const SwayWindow gtk{6, 20624, "zenity", "zen", "xdg_shell", 0};
const SwayWindow foot{5, 20470, "foot", "footwin", "xdg_shell", 0};

TEST_F(SwaySocket, AsksForTheFocusedWindowAndLivesThroughARestart) {
    SwayIpcClient client(path.string(), 500ms);
    EXPECT_FALSE(client.focusedWindow()) << "nothing listens yet";
    EXPECT_FALSE(client.reachable());

    sway->start();
    EXPECT_EQ(client.focusedWindow(), gtk);
    EXPECT_TRUE(client.reachable());

    sway->stop();
    EXPECT_FALSE(client.focusedWindow());
    EXPECT_FALSE(client.reachable());

    // A sway started again on the same path: the kept connection is dead, a new one is made.
    sway->setTree(recordedReply("tree_after_close.json"));
    sway->start();
    EXPECT_EQ(client.focusedWindow(), foot);
    EXPECT_EQ(client.focusedWindow(), foot) << "the new connection is kept";
}

TEST_F(SwaySocket, ASwayThatDoesNotAnswerCostsOneTimeout) {
    sway->setSilent(true);
    sway->start();
    SwayIpcClient client(path.string(), 100ms);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.request(message_type::getTree));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    EXPECT_FALSE(client.reachable());
    sway->setSilent(false);
    EXPECT_EQ(client.focusedWindow(), gtk) << "a fresh connection once sway answers again";
}

TEST(SwayIpcClientPaths, NoSocketPathIsNeverReachable) {
    SwayIpcClient empty("");
    EXPECT_FALSE(empty.request(message_type::getVersion));
    SwayIpcClient tooLong(std::string(200, 'x'));
    EXPECT_FALSE(tooLong.request(message_type::getVersion));
}

// What a watch reported, waited for from the test's thread.
class Reports {
public:
    void add(const SwayWindow& window) {
        std::lock_guard lock(mutex_);
        windows_.push_back(window);
        changed_.notify_all();
    }
    bool waitFor(std::size_t count, std::chrono::milliseconds timeout = 5s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return windows_.size() >= count; });
    }
    std::vector<SwayWindow> windows() {
        std::lock_guard lock(mutex_);
        return windows_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<SwayWindow> windows_;
};

bool waitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST_F(SwaySocket, WatchReportsTheFocusThenEveryFocusChange) {
    sway->start();
    Reports reports;
    SwayFocusWatch watch(path.string(), [&](const SwayWindow& window) { reports.add(window); });
    ASSERT_TRUE(reports.waitFor(1));
    EXPECT_EQ(reports.windows().front(), gtk) << "the window in front when it connects";
    ASSERT_TRUE(waitUntil([&] { return watch.isSubscribed(); }));

    std::istringstream lines(recordedReply("window_events.jsonl"));
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) sway->pushWindowEvent(line);
    }
    sway->pushWindowEvent(R"({"change": "title", "container": {"id": 5, "pid": 20470, "app_id": "foot"}})");
    sway->pushWindowEvent("garbage");
    ASSERT_TRUE(reports.waitFor(4));
    std::this_thread::sleep_for(50ms);
    // Focus changes only: the close and the title change are not one.
    EXPECT_EQ(reports.windows(), (std::vector<SwayWindow>{gtk, foot, gtk, foot}));
}

TEST_F(SwaySocket, WatchWaitsForSwayAndComesBackAfterARestart) {
    Reports reports;
    SwayFocusWatch watch(
        path.string(), [&](const SwayWindow& window) { reports.add(window); },
        SwayFocusWatchOptions{20ms, 500ms});
    std::this_thread::sleep_for(60ms);
    EXPECT_FALSE(watch.isSubscribed());

    sway->start();
    ASSERT_TRUE(waitUntil([&] { return watch.isSubscribed(); }));
    ASSERT_TRUE(reports.waitFor(1));

    sway->stop();
    ASSERT_TRUE(waitUntil([&] { return !watch.isSubscribed(); }));

    sway->setTree(recordedReply("tree_after_close.json"));
    sway->start();
    ASSERT_TRUE(waitUntil([&] { return watch.isSubscribed(); }));
    ASSERT_TRUE(reports.waitFor(2));
    EXPECT_EQ(reports.windows().back(), foot) << "what has the focus after the restart";
    EXPECT_EQ(sway->subscriptions(), 2) << "one subscription for each start of sway";
}

TEST_F(SwaySocket, WatchGivesUpOnASilentSwayAndStopsPromptly) {
    sway->setSilent(true);
    sway->start();
    Reports reports;
    {
        SwayFocusWatch watch(
            path.string(), [&](const SwayWindow& window) { reports.add(window); },
            SwayFocusWatchOptions{20ms, 50ms});
        std::this_thread::sleep_for(200ms);
        EXPECT_FALSE(watch.isSubscribed());
        sway->setSilent(false);
        ASSERT_TRUE(waitUntil([&] { return watch.isSubscribed(); }));
    }
    EXPECT_TRUE(reports.waitFor(1, 0ms));
}

}  // namespace
}  // namespace nupo::sway
