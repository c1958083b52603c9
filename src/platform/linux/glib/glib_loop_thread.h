#pragma once
// A GLib main loop on a thread of its own, with a main context of its own that is the
// thread's default while it runs: sources attached to context() and the signals and replies of
// GDBus subscriptions and calls made on the thread are dispatched there.
//
// `setUp` runs on the thread before the loop turns (subscribe there, so that signals come to
// this loop), `tearDown` after it has stopped and before the thread ends (unsubscribe there).

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

namespace nupo::glib {

class GLibLoopThread {
public:
    struct Hooks {
        std::function<void()> setUp;
        std::function<void()> tearDown;
    };

    explicit GLibLoopThread(Hooks hooks = {});
    GLibLoopThread(const GLibLoopThread&) = delete;
    GLibLoopThread& operator=(const GLibLoopThread&) = delete;
    // Stops the loop (see stop()).
    ~GLibLoopThread();

    GMainContext* context() const noexcept { return context_; }
    // Whether `setUp` has finished, waiting for it at most `limit`.
    bool waitForSetUp(std::chrono::milliseconds limit);
    // Quits the loop, runs `tearDown` and joins the thread; sources still attached are destroyed
    // with the context later. Once is enough; never from the loop's own thread.
    void stop();
    // Runs `work` on the loop's thread (soon, in order); never runs when posted after stop().
    void post(std::function<void()> work);

private:
    void run();

    Hooks hooks_;
    GMainContext* context_;
    GMainLoop* loop_;
    std::mutex mutex_;
    std::condition_variable setUpDone_;
    bool setUpFinished_ = false;
    std::thread thread_;
};

}  // namespace nupo::glib
