// The GLib loop on a thread of its own: what runs where and in which order, and a stop at any
// moment.

#include <gtest/gtest.h>

#include <glib.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/glib/glib_loop_thread.h"

namespace nupo::glib {
namespace {

using namespace std::chrono_literals;

TEST(GLibLoopThread, SetUpPostedWorkAndTearDownRunInOrderOnTheLoopsThreadWithItsContext) {
    std::mutex mutex;
    std::vector<std::string> seen;
    std::thread::id setUpThread, workThread, tearDownThread;
    GMainContext* defaultDuringWork = nullptr;
    const auto note = [&](const std::string& what, std::thread::id& where) {
        std::lock_guard lock(mutex);
        seen.push_back(what);
        where = std::this_thread::get_id();
    };
    GMainContext* context = nullptr;
    {
        GLibLoopThread loop(
            {[&] { note("set up", setUpThread); }, [&] { note("torn down", tearDownThread); }});
        context = loop.context();
        EXPECT_TRUE(loop.waitForSetUp(5s));
        std::promise<void> done;
        loop.post([&] {
            defaultDuringWork = g_main_context_get_thread_default();
            note("work", workThread);
            done.set_value();
        });
        ASSERT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"set up", "work", "torn down"}));
    EXPECT_NE(setUpThread, std::this_thread::get_id());
    EXPECT_EQ(workThread, setUpThread);
    EXPECT_EQ(tearDownThread, setUpThread);
    EXPECT_EQ(defaultDuringWork, context);
}

TEST(GLibLoopThread, StopsAtOnceEvenBeforeTheLoopTurnedAndTwice) {
    for (int round = 0; round < 20; ++round) {
        GLibLoopThread loop;
        if (round % 2 == 0) loop.stop();
    }
    GLibLoopThread loop;
    loop.stop();
    loop.stop();
    std::atomic<bool> ran{false};
    loop.post([&] { ran = true; });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(ran) << "work posted after the stop ran";
}

TEST(GLibLoopThread, ASlowSetUpIsWaitedForOnlyAsLongAsAsked) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    GLibLoopThread loop({[released] { released.wait(); }, {}});
    EXPECT_FALSE(loop.waitForSetUp(20ms));
    release.set_value();
    EXPECT_TRUE(loop.waitForSetUp(5s));
}

}  // namespace
}  // namespace nupo::glib
