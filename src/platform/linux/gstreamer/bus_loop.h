#pragma once
// A GLib main loop on a thread of its own, for GStreamer bus watches that must act on what
// they see (tear a finished pipeline down), which a streaming thread may not do.

#include "platform/linux/glib/glib_loop_thread.h"

namespace nupo::gstreamer {

class BusLoop {
public:
    // Where to attach the watches. Sources still attached when the loop goes are destroyed
    // with it; never destroy it from the loop's own thread.
    GMainContext* context() const noexcept { return thread_.context(); }

private:
    glib::GLibLoopThread thread_;
};

}  // namespace nupo::gstreamer
