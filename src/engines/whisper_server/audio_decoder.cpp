#include "engines/whisper_server/audio_decoder.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "engines/whisper_server/whisper_error.h"

namespace nupo::audio_decoding {

namespace {

constexpr GstClockTime pullInterval = 20 * GST_MSECOND;

[[noreturn]] void unreadable(const std::string& why) {
    throw WhisperError(WhisperError::Kind::audioUnreadable, "録音を読み取れませんでした（" + why + "）");
}

void initialiseOnce() {
    static std::once_flag once;
    static std::string failure;
    std::call_once(once, [] {
        GError* error = nullptr;
        if (!gst_init_check(nullptr, nullptr, &error)) {
            failure = error ? error->message : "GStreamer を初期化できません";
            if (error) g_error_free(error);
        }
    });
    if (!failure.empty()) unreadable(failure);
}

struct ElementDeleter {
    void operator()(GstElement* element) const {
        gst_element_set_state(element, GST_STATE_NULL);
        gst_object_unref(element);
    }
};
struct ObjectDeleter {
    void operator()(gpointer object) const { gst_object_unref(object); }
};

void putLittleEndian(std::uint8_t* out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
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

std::vector<std::uint8_t> wavFromPcm(std::span<const std::uint8_t> pcm, std::uint32_t rate) {
    std::vector<std::uint8_t> wav(44 + pcm.size());
    std::uint8_t* h = wav.data();
    const auto size = static_cast<std::uint32_t>(pcm.size());
    std::memcpy(h, "RIFF", 4);
    putLittleEndian(h + 4, 36 + size, 4);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    putLittleEndian(h + 16, 16, 4);
    putLittleEndian(h + 20, 1, 2);  // PCM
    putLittleEndian(h + 22, 1, 2);  // mono
    putLittleEndian(h + 24, rate, 4);
    putLittleEndian(h + 28, rate * 2, 4);  // bytes a second
    putLittleEndian(h + 32, 2, 2);         // bytes a frame
    putLittleEndian(h + 34, 16, 2);        // bits a sample
    std::memcpy(h + 36, "data", 4);
    putLittleEndian(h + 40, size, 4);
    if (!pcm.empty()) std::memcpy(h + 44, pcm.data(), pcm.size());
    return wav;
}

std::vector<std::uint8_t> decodeToWav(const std::filesystem::path& file, const CancellationToken& token,
                                      const AudioDecodeLimits& limits) {
    initialiseOnce();
    token.throwIfCancelled();

    GError* parseError = nullptr;
    // The file's name never enters the description: it is set as a property below.
    GstElement* raw = gst_parse_launch(
        "filesrc name=source ! decodebin ! audioconvert ! audioresample ! "
        "audio/x-raw,format=S16LE,rate=16000,channels=1,layout=interleaved ! appsink name=sink sync=false",
        &parseError);
    if (parseError) {
        const std::string why = parseError->message;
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
    return wavFromPcm(pcm);
}

}  // namespace nupo::audio_decoding
