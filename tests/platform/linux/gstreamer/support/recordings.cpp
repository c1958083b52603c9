#include "platform/linux/gstreamer/support/recordings.h"

#include <gst/gst.h>

#include "platform/linux/gstreamer/gstreamer_runtime.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <stdexcept>
#include <string>

namespace nupo::testing {

namespace {

unsigned littleEndian(const std::string& bytes, std::size_t at, int count) {
    unsigned value = 0;
    for (int i = count - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

void putLe(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

bool makeM4a(const std::filesystem::path& path, double seconds) {
    if (!gstreamer::ensureGStreamer()) return false;
    const int buffers = static_cast<int>(seconds * 44100 / 1024) + 1;
    const std::string description = "audiotestsrc num-buffers=" + std::to_string(buffers) +
                                    " samplesperbuffer=1024 wave=sine ! audio/x-raw,rate=44100,channels=1 ! "
                                    "audioconvert ! voaacenc ! aacparse ! mp4mux ! filesink name=out";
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

std::vector<std::uint8_t> toneWav(double seconds, std::uint32_t rate, int channels, double frequency) {
    const auto frames = static_cast<std::uint32_t>(seconds * rate);
    const std::uint32_t dataBytes = frames * static_cast<std::uint32_t>(channels) * 2;
    std::vector<std::uint8_t> wav;
    wav.reserve(44 + dataBytes);
    for (char c : std::string("RIFF")) wav.push_back(static_cast<std::uint8_t>(c));
    putLe(wav, 36 + dataBytes, 4);
    for (char c : std::string("WAVEfmt ")) wav.push_back(static_cast<std::uint8_t>(c));
    putLe(wav, 16, 4);
    putLe(wav, 1, 2);
    putLe(wav, static_cast<std::uint32_t>(channels), 2);
    putLe(wav, rate, 4);
    putLe(wav, rate * static_cast<std::uint32_t>(channels) * 2, 4);
    putLe(wav, static_cast<std::uint32_t>(channels) * 2, 2);
    putLe(wav, 16, 2);
    for (char c : std::string("data")) wav.push_back(static_cast<std::uint8_t>(c));
    putLe(wav, dataBytes, 4);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double value = 0.3 * std::sin(2.0 * std::numbers::pi * frequency * i / rate);
        const auto sample = static_cast<std::int16_t>(value * 32767.0);
        for (int c = 0; c < channels; ++c) putLe(wav, static_cast<std::uint16_t>(sample), 2);
    }
    return wav;
}

void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

TemporaryFolder::TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "nupo-audio-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace nupo::testing
