#include "platform/linux/glib/glib_loop_thread.h"

#include <glib.h>

#include <memory>

namespace nupo::glib {

GLibLoopThread::GLibLoopThread(Hooks hooks)
    : hooks_(std::move(hooks)), context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
    thread_ = std::thread([this] { run(); });
}

GLibLoopThread::~GLibLoopThread() {
    stop();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

void GLibLoopThread::run() {
    g_main_context_push_thread_default(context_);
    if (hooks_.setUp) hooks_.setUp();
    {
        std::lock_guard lock(mutex_);
        setUpFinished_ = true;
    }
    setUpDone_.notify_all();
    g_main_loop_run(loop_);
    if (hooks_.tearDown) hooks_.tearDown();
    // Lets go of what is still queued: the closures of signals just unsubscribed (which no
    // longer run) and work posted before the stop (which still does).
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
}

bool GLibLoopThread::waitForSetUp(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return setUpDone_.wait_for(lock, limit, [this] { return setUpFinished_; });
}

void GLibLoopThread::stop() {
    if (!thread_.joinable()) return;
    // Quit from inside the loop: a quit that came before the loop started running would be lost.
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        loop_, nullptr);
    g_source_attach(quit, context_);
    g_source_unref(quit);
    thread_.join();
}

void GLibLoopThread::post(std::function<void()> work) {
    auto* owned = new std::function<void()>(std::move(work));
    GSource* source = g_idle_source_new();
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        owned, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, context_);
    g_source_unref(source);
}

}  // namespace nupo::glib
