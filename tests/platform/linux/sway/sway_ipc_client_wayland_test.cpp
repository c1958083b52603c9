// sway's socket in the private Wayland session, with real clients: foot and a GTK dialog.
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/desktop/support/desktop_test_support.h"
#include "platform/linux/sway/sway_ipc_client.h"

namespace nupo::sway {
namespace {

using namespace std::chrono_literals;
using nupo::testing::ChildProgram;
using nupo::testing::runProgram;
using nupo::testing::waitUntil;

bool focusPid(pid_t pid) {
    return runProgram({"swaymsg", "-q", "[pid=" + std::to_string(pid) + "] focus"}) == 0;
}

class SwaySession : public ::testing::Test {
protected:
    void SetUp() override {
        if (socketPathFromEnvironment().empty()) GTEST_SKIP() << "needs scripts/wayland-session";
        foot = std::make_unique<ChildProgram>(std::vector<std::string>{"foot", "sh", "-c", "sleep 60"});
        gtk = std::make_unique<ChildProgram>(std::vector<std::string>{
            "env", "GDK_BACKEND=wayland", "zenity", "--entry", "--title=nupo-gtk", "--text=GTK"});
        ASSERT_TRUE(foot->started() && gtk->started());
        ASSERT_TRUE(waitUntil([&] { return hasWindow(foot->pid()) && hasWindow(gtk->pid()); }))
            << "foot and zenity map their windows";
    }
    void TearDown() override {
        if (gtk) gtk->stop();
        if (foot) foot->stop();
    }

    bool hasWindow(pid_t pid) {
        const auto tree = client.request(message_type::getTree);
        return tree && tree->find("\"pid\": " + std::to_string(pid)) != std::string::npos;
    }

    SwayIpcClient client{socketPathFromEnvironment(), 1s};
    std::unique_ptr<ChildProgram> foot;
    std::unique_ptr<ChildProgram> gtk;
};

TEST_F(SwaySession, FocusedWindowIsWhatSwayFocuses) {
    ASSERT_TRUE(focusPid(foot->pid()));
    auto window = client.focusedWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->pid, foot->pid());
    EXPECT_EQ(window->appId, "foot");
    EXPECT_EQ(window->shell, "xdg_shell");
    EXPECT_FALSE(window->isXWayland());

    ASSERT_TRUE(focusPid(gtk->pid()));
    window = client.focusedWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->pid, gtk->pid());
    EXPECT_EQ(window->appId, "zenity");
    EXPECT_EQ(window->title, "nupo-gtk");
    EXPECT_EQ(window->shell, "xdg_shell");
}

TEST_F(SwaySession, WatchSeesEachFocusSwitch) {
    ASSERT_TRUE(focusPid(gtk->pid()));
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<SwayWindow> seen;
    SwayFocusWatch watch(socketPathFromEnvironment(), [&](const SwayWindow& window) {
        std::lock_guard lock(mutex);
        seen.push_back(window);
        changed.notify_all();
    });
    const auto waitForPid = [&](pid_t pid) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 5s, [&] { return !seen.empty() && seen.back().pid == pid; });
    };
    ASSERT_TRUE(waitForPid(gtk->pid())) << "the window in front when the watch starts";
    ASSERT_TRUE(waitUntil([&] { return watch.isSubscribed(); }));

    ASSERT_TRUE(focusPid(foot->pid()));
    ASSERT_TRUE(waitForPid(foot->pid()));
    ASSERT_TRUE(focusPid(gtk->pid()));
    ASSERT_TRUE(waitForPid(gtk->pid()));
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen.back().appId, "zenity");
    EXPECT_EQ(seen[seen.size() - 2].appId, "foot");
}

}  // namespace
}  // namespace nupo::sway
