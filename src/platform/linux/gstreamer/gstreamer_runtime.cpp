#include "platform/linux/gstreamer/gstreamer_runtime.h"

#include <mutex>

#include <gst/gst.h>

namespace nupo::gstreamer {

namespace {

struct Runtime {
    std::once_flag once;
    bool ready = false;
    std::string error;
};

Runtime& runtime() {
    // Process-wide because GStreamer itself is: it can be initialised only once.
    static Runtime instance;
    return instance;
}

}  // namespace

bool ensureGStreamer(std::string* error) {
    Runtime& state = runtime();
    std::call_once(state.once, [&state] {
        GError* failure = nullptr;
        state.ready = gst_init_check(nullptr, nullptr, &failure) != FALSE;
        if (!state.ready) {
            // Shown after "GStreamer を初期化できません: ", like GStreamer's own reasons.
            state.error = failure && failure->message ? failure->message : "原因は報告されていません";
        }
        if (failure) g_error_free(failure);
    });
    if (!state.ready && error) *error = state.error;
    return state.ready;
}

}  // namespace nupo::gstreamer
