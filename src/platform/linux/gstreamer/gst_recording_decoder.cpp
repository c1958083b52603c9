#include "platform/linux/gstreamer/gst_recording_decoder.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <array>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "core/sound/pcm_wav.h"
#include "platform/linux/gstreamer/gstreamer_runtime.h"

namespace nupo {

namespace {

constexpr GstClockTime pullInterval = 20 * GST_MSECOND;

[[noreturn]] void unreadable(const std::string& why) { throw RecordingDecodeError(why); }

struct ElementDeleter {
    void operator()(GstElement* element) const {
        gst_element_set_state(element, GST_STATE_NULL);
        gst_object_unref(element);
    }
};
struct ObjectDeleter {
    void operator()(gpointer object) const { gst_object_unref(object); }
};

bool hasElement(const char* factory) {
    GstElementFactory* found = gst_element_factory_find(factory);
    if (!found) return false;
    gst_object_unref(found);
    return true;
}

// The part of the pipeline between the file and the converter, from the file's first bytes.
std::string demuxerFor(const std::filesystem::path& file) {
    std::array<char, 12> head{};
    std::ifstream in(file, std::ios::binary);
    in.read(head.data(), head.size());
    const bool whole = in.gcount() == static_cast<std::streamsize>(head.size());
    if (whole && std::memcmp(head.data(), "RIFF", 4) == 0 && std::memcmp(head.data() + 8, "WAVE", 4) == 0) {
        return "wavparse";
    }
    // decodebin would rank libav's AAC decoder first.
    if (whole && std::memcmp(head.data() + 4, "ftyp", 4) == 0 && hasElement("faad")) {
        return "qtdemux ! aacparse ! faad";
    }
    return "decodebin";
}

// The first error or end of stream on the bus, without waiting.
void checkBus(GstBus* bus, bool& ended) {
    while (GstMessage* message =
               gst_bus_pop_filtered(bus, static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS))) {
        std::unique_ptr<GstMessage, decltype(&gst_message_unref)> owned(message, gst_message_unref);
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
            ended = true;
            continue;
        }
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        const std::string why = error && error->message ? error->message : "デコーダーのエラー";
        if (error) g_error_free(error);
        unreadable(why);
    }
}

}  // namespace

std::vector<std::uint8_t> GstRecordingDecoder::decodeToWav(const std::filesystem::path& file,
                                                           const CancellationToken& token,
                                                           const AudioDecodeLimits& limits) const {
    std::string why;
    if (!gstreamer::ensureGStreamer(&why)) unreadable("GStreamer を初期化できません: " + why);
    token.throwIfCancelled();

    GError* parseError = nullptr;
    // The file's name never enters the description: it is set as a property below.
    const std::string description =
        "filesrc name=source ! " + demuxerFor(file) +
        " ! audioconvert ! audioresample ! "
        "audio/x-raw,format=S16LE,rate=16000,channels=1,layout=interleaved ! appsink name=sink sync=false";
    GstElement* raw = gst_parse_launch(description.c_str(), &parseError);
    if (parseError) {
        why = parseError->message;
        g_error_free(parseError);
        if (raw) gst_object_unref(raw);
        unreadable(why);
    }
    std::unique_ptr<GstElement, ElementDeleter> pipeline(raw);
    std::unique_ptr<GstElement, ObjectDeleter> source(gst_bin_get_by_name(GST_BIN(raw), "source"));
    std::unique_ptr<GstElement, ObjectDeleter> sinkElement(gst_bin_get_by_name(GST_BIN(raw), "sink"));
    std::unique_ptr<GstBus, ObjectDeleter> bus(gst_element_get_bus(raw));
    g_object_set(source.get(), "location", file.c_str(), nullptr);
    GstAppSink* sink = GST_APP_SINK(sinkElement.get());

    if (gst_element_set_state(raw, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        bool ended = false;
        checkBus(bus.get(), ended);
        unreadable("再生を始められません");
    }

    const auto deadline = std::chrono::steady_clock::now() + limits.timeLimit;
    std::vector<std::uint8_t> pcm;
    bool ended = false;
    for (;;) {
        token.throwIfCancelled();
        checkBus(bus.get(), ended);
        if (GstSample* sample = gst_app_sink_try_pull_sample(sink, pullInterval)) {
            std::unique_ptr<GstSample, decltype(&gst_sample_unref)> owned(sample, gst_sample_unref);
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            GstMapInfo map;
            if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                if (pcm.size() + map.size > limits.maxPcmBytes) {
                    gst_buffer_unmap(buffer, &map);
                    unreadable("録音が長すぎます");
                }
                pcm.insert(pcm.end(), map.data, map.data + map.size);
                gst_buffer_unmap(buffer, &map);
            }
        } else if (gst_app_sink_is_eos(sink)) {
            // Errors posted just before the end still count.
            checkBus(bus.get(), ended);
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) unreadable("時間内にデコードできませんでした");
    }
    if (pcm.empty()) unreadable("音声がありません");
    if (pcm.size() % 2 != 0) pcm.pop_back();
    return wavFromPcm(pcm, sampleRate);
}

}  // namespace nupo
