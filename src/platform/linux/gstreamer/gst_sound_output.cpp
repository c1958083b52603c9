#include "platform/linux/gstreamer/gst_sound_output.h"

#include <cmath>
#include <initializer_list>
#include <mutex>
#include <utility>
#include <vector>

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include "platform/linux/gstreamer/bus_loop.h"
#include "platform/linux/gstreamer/gstreamer_runtime.h"
#include "platform/linux/gstreamer/wave_header.h"

namespace nupo {

namespace {

// How long makeSound() may take to find out whether wavparse understands the bytes.
constexpr GstClockTime decodeCheckTimeout = GST_SECOND;

// An appsrc that holds the whole image and then ends its stream.
GstElement* makeWaveSource(GBytes* wav) {
    GstElement* source = gst_element_factory_make("appsrc", nullptr);
    if (!source) return nullptr;
    GstCaps* caps = gst_caps_new_empty_simple("audio/x-wav");
    g_object_set(source, "caps", caps, "format", GST_FORMAT_BYTES, nullptr);
    gst_caps_unref(caps);
    gst_app_src_push_buffer(GST_APP_SRC(source), gst_buffer_new_wrapped_bytes(wav));
    gst_app_src_end_of_stream(GST_APP_SRC(source));
    return source;
}

// Makes the elements, adds them to a new pipeline and links them in order; the pipeline, or
// nullptr when an element is missing or does not link.
GstElement* makeChain(GstElement* source, std::initializer_list<const char*> rest,
                      std::vector<GstElement*>* made = nullptr) {
    if (!source) return nullptr;
    GstElement* pipeline = gst_pipeline_new(nullptr);
    gst_bin_add(GST_BIN(pipeline), source);
    GstElement* previous = source;
    for (const char* factory : rest) {
        GstElement* element = gst_element_factory_make(factory, nullptr);
        if (!element) {
            gst_object_unref(pipeline);
            return nullptr;
        }
        gst_bin_add(GST_BIN(pipeline), element);
        if (!gst_element_link(previous, element)) {
            gst_object_unref(pipeline);
            return nullptr;
        }
        if (made) made->push_back(element);
        previous = element;
    }
    return pipeline;
}

// Whether wavparse turns the bytes into raw audio: the image is decoded up to the first samples.
bool decodes(GBytes* wav) {
    GstElement* pipeline = makeChain(makeWaveSource(wav), {"wavparse", "audioconvert", "fakesink"});
    if (!pipeline) return false;
    bool accepted =
        gst_element_set_state(pipeline, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE &&
        gst_element_get_state(pipeline, nullptr, nullptr, decodeCheckTimeout) == GST_STATE_CHANGE_SUCCESS;
    if (accepted) {
        // An error after the preroll (a truncated data chunk) still counts against it.
        GstBus* bus = gst_element_get_bus(pipeline);
        if (GstMessage* error = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
            accepted = false;
            gst_message_unref(error);
        }
        gst_object_unref(bus);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return accepted;
}

float clampVolume(float volume, float previous) {
    if (std::isnan(volume)) return previous;
    return volume < 0.0f ? 0.0f : volume > 1.0f ? 1.0f : volume;
}

}  // namespace

// One play: its pipeline, shared by the sound and the bus watch; whichever of them ends it first
// tears it down.
struct GstSound::Run {
    mutable std::mutex mutex;
    GstElement* pipeline = nullptr;  // owned
    GstElement* volume = nullptr;    // inside the pipeline
    GSource* watch = nullptr;        // owned reference
    bool playing = false;
    std::string error;

    ~Run() {
        end();
        if (watch) g_source_unref(watch);
    }

    void end(std::string failure = {}) {
        GstElement* ending = nullptr;
        GSource* source = nullptr;
        {
            std::lock_guard lock(mutex);
            ending = std::exchange(pipeline, nullptr);
            volume = nullptr;
            source = watch;
            playing = false;
            if (!failure.empty() && error.empty()) error = std::move(failure);
        }
        if (source) g_source_destroy(source);
        if (ending) {
            gst_element_set_state(ending, GST_STATE_NULL);
            gst_object_unref(ending);
        }
    }

    void setVolume(float value) {
        std::lock_guard lock(mutex);
        if (volume) g_object_set(volume, "volume", static_cast<double>(value), nullptr);
    }

    static gboolean onMessage(GstBus*, GstMessage* message, gpointer data) {
        Run& run = *static_cast<std::shared_ptr<Run>*>(data)->get();
        switch (GST_MESSAGE_TYPE(message)) {
            case GST_MESSAGE_EOS: run.end(); return G_SOURCE_REMOVE;
            case GST_MESSAGE_ERROR: {
                GError* error = nullptr;
                gst_message_parse_error(message, &error, nullptr);
                std::string description = error && error->message ? error->message : "GStreamer error";
                if (error) g_error_free(error);
                run.end(std::move(description));
                return G_SOURCE_REMOVE;
            }
            default: return G_SOURCE_CONTINUE;
        }
    }

    static void release(gpointer data) { delete static_cast<std::shared_ptr<Run>*>(data); }
};

GstSound::GstSound(std::shared_ptr<gstreamer::BusLoop> loop, std::span<const std::uint8_t> wav)
    : loop_(std::move(loop)), wav_(g_bytes_new(wav.data(), wav.size())) {}

GstSound::~GstSound() {
    stop();
    g_bytes_unref(wav_);
}

void GstSound::setVolume(float volume) {
    volume_ = clampVolume(volume, volume_);
    if (run_) run_->setVolume(volume_);
}

void GstSound::play() {
    stop();
    auto run = std::make_shared<Run>();
    run_ = run;
    std::vector<GstElement*> made;
    GstElement* pipeline =
        makeChain(makeWaveSource(wav_),
                  {"wavparse", "audioconvert", "audioresample", "volume", "autoaudiosink"}, &made);
    if (!pipeline) {
        run->error = "GStreamer の再生パイプラインを組み立てられません";
        return;
    }
    GstElement* volume = made[3];
    g_object_set(volume, "volume", static_cast<double>(volume_), nullptr);

    GstBus* bus = gst_element_get_bus(pipeline);
    GSource* watch = gst_bus_create_watch(bus);
    gst_object_unref(bus);
    // A bus watch calls a GstBusFunc through the GSourceFunc slot.
    g_source_set_callback(watch, G_SOURCE_FUNC(&Run::onMessage), new std::shared_ptr<Run>(run),
                          &Run::release);
    {
        std::lock_guard lock(run->mutex);
        run->pipeline = pipeline;
        run->volume = volume;
        run->watch = watch;
        run->playing = true;
    }
    g_source_attach(watch, loop_->context());
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        run->end("音を再生できません（オーディオ出力を開けません）");
    }
}

void GstSound::stop() {
    if (!run_) return;
    run_->end();
}

bool GstSound::isPlaying() const {
    if (!run_) return false;
    std::lock_guard lock(run_->mutex);
    return run_->playing;
}

std::string GstSound::lastError() const {
    if (!run_) return {};
    std::lock_guard lock(run_->mutex);
    return run_->error;
}

// ---- Output -------------------------------------------------------------------------------------

GstSoundOutput::GstSoundOutput() : loop_(std::make_shared<gstreamer::BusLoop>()) {}

GstSoundOutput::~GstSoundOutput() = default;

std::unique_ptr<Sound> GstSoundOutput::makeSound(std::span<const std::uint8_t> wav) {
    return makeGstSound(wav);
}

std::unique_ptr<GstSound> GstSoundOutput::makeGstSound(std::span<const std::uint8_t> wav) {
    if (!gstreamer::looksLikeWave(wav) || !gstreamer::ensureGStreamer()) return nullptr;
    GBytes* bytes = g_bytes_new(wav.data(), wav.size());
    const bool accepted = decodes(bytes);
    g_bytes_unref(bytes);
    if (!accepted) return nullptr;
    return std::make_unique<GstSound>(loop_, wav);
}

}  // namespace nupo
