#pragma once
// GStreamer is initialised once per process, on first use, from whichever thread gets there
// first, and only here: every object of this folder (the recorder, the sounds, the recording
// decoder) calls ensureGStreamer() before touching GStreamer.

#include <string>

namespace nupo::gstreamer {

// True once GStreamer is ready. On failure the reason is in `error` (when given); later calls
// give the same answer without trying again.
bool ensureGStreamer(std::string* error = nullptr);

}  // namespace nupo::gstreamer
