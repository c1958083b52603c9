#include "engines/whisper_server/test_audio.h"

#include <gst/gst.h>

#include <cstring>
#include <string>

namespace nupo::testing {

namespace {

unsigned littleEndian(const std::string& bytes, std::size_t at, int count) {
    unsigned value = 0;
    for (int i = count - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

}  // namespace

bool makeM4a(const std::filesystem::path& path, double seconds) {
    if (!gst_init_check(nullptr, nullptr, nullptr)) return false;
    const int buffers = static_cast<int>(seconds * 44100 / 1024) + 1;
    const std::string description = "audiotestsrc num-buffers=" + std::to_string(buffers) +
                                    " samplesperbuffer=1024 wave=sine ! audio/x-raw,rate=44100,channels=1 ! "
                                    "audioconvert ! avenc_aac ! mp4mux ! filesink name=out";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (error) {
        g_error_free(error);
        if (pipeline) gst_object_unref(pipeline);
        return false;
    }
    GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    g_object_set(out, "location", path.c_str(), nullptr);
    gst_object_unref(out);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, 20 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ok = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (message) gst_message_unref(message);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ok && std::filesystem::file_size(path) > 0;
}

WavFacts wavFacts(const std::string& bytes) {
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 8, "WAVEfmt ") != 0 ||
        bytes.compare(36, 4, "data") != 0) {
        return {};
    }
    WavFacts facts;
    facts.channels = littleEndian(bytes, 22, 2);
    facts.rate = littleEndian(bytes, 24, 4);
    facts.bits = littleEndian(bytes, 34, 2);
    const unsigned dataBytes = littleEndian(bytes, 40, 4);
    if (dataBytes != bytes.size() - 44 || facts.channels == 0 || facts.bits != 16) return {};
    facts.samples = dataBytes / (2 * facts.channels);
    return facts;
}

}  // namespace nupo::testing
