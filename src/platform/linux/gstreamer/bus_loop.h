#pragma once
// A GLib main loop on a thread of its own, for GStreamer bus watches that must act on what
// they see (tear a finished pipeline down), which a streaming thread may not do.

#include <thread>

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

namespace nupo::gstreamer {

class BusLoop {
public:
    BusLoop();
    BusLoop(const BusLoop&) = delete;
    BusLoop& operator=(const BusLoop&) = delete;
    // Stops the loop and joins its thread; sources still attached are destroyed with it.
    // Never call it from the loop's own thread.
    ~BusLoop();

    // Where to attach the watches.
    GMainContext* context() const noexcept { return context_; }

private:
    GMainContext* context_;
    GMainLoop* loop_;
    std::thread thread_;
};

}  // namespace nupo::gstreamer
