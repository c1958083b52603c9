#include "platform/linux/gstreamer/gst_audio_input.h"

#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <iterator>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gst/gst.h>

#include "platform/linux/gstreamer/gstreamer_runtime.h"
#include "platform/linux/gstreamer/level_meter.h"

namespace nupo {

namespace {

constexpr const char* clientName = "nupo 2";
constexpr guint64 levelIntervalNanoseconds = 50'000'000;

std::string gstreamerUnavailable(const std::string& why) { return "GStreamer を初期化できません: " + why; }

GstElement* makeElement(const char* factory, const char* package) {
    GstElement* element = gst_element_factory_make(factory, nullptr);
    if (!element) {
        throw AudioInputError(std::string("GStreamer の要素 ") + factory + " がありません（" + package +
                              "）");
    }
    return element;
}

bool hasElement(const char* factory) {
    GstElementFactory* found = gst_element_factory_find(factory);
    if (!found) return false;
    gst_object_unref(found);
    return true;
}

// Parsed by GStreamer into whatever type the property has (avenc_aac's bitrate is 64-bit,
// voaacenc's is an int).
void setNumber(GstElement* element, const char* property, long long value) {
    gst_util_set_object_arg(G_OBJECT(element), property, std::to_string(value).c_str());
}

// voaacenc encodes whole frames of 1024 samples and drops a partial last one, so the end of a
// recording (up to 64 ms, or all of a very short one) would be lost. Just before the end of
// the stream a frame of silence follows the last samples; what is left of it is dropped.
struct LastFramePadding {
    GstClockTime end = GST_CLOCK_TIME_NONE;

    static GstPadProbeReturn onData(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
        auto& self = *static_cast<LastFramePadding*>(data);
        if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
            GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
            if (GST_BUFFER_PTS_IS_VALID(buffer) && GST_BUFFER_DURATION_IS_VALID(buffer))
                self.end = GST_BUFFER_PTS(buffer) + GST_BUFFER_DURATION(buffer);
            return GST_PAD_PROBE_OK;
        }
        if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) != GST_EVENT_EOS) return GST_PAD_PROBE_OK;
        GstCaps* caps = gst_pad_get_current_caps(pad);
        if (!caps) return GST_PAD_PROBE_OK;
        int rate = 0;
        int channels = 0;
        const GstStructure* format = gst_caps_get_structure(caps, 0);
        // The encoder takes S16LE only: two bytes a sample.
        const bool known = gst_structure_get_int(format, "rate", &rate) &&
                           gst_structure_get_int(format, "channels", &channels) && rate > 0 && channels > 0;
        gst_caps_unref(caps);
        if (!known) return GST_PAD_PROBE_OK;
        constexpr gsize frameSamples = 1024;
        const gsize bytes = frameSamples * 2 * static_cast<gsize>(channels);
        GstBuffer* silence = gst_buffer_new_allocate(nullptr, bytes, nullptr);
        if (!silence) return GST_PAD_PROBE_OK;
        gst_buffer_memset(silence, 0, 0, bytes);
        GST_BUFFER_PTS(silence) = self.end;
        GST_BUFFER_DURATION(silence) = gst_util_uint64_scale_int(frameSamples, GST_SECOND, rate);
        gst_pad_chain(pad, silence);
        return GST_PAD_PROBE_OK;
    }
    static void release(gpointer data) { delete static_cast<LastFramePadding*>(data); }
};

bool isWithin(GstObject* object, GstElement* ancestor) {
    if (!object || !ancestor) return false;
    return object == GST_OBJECT(ancestor) || gst_object_has_as_ancestor(object, GST_OBJECT(ancestor));
}

// Channel 0 of one of the level element's per-channel lists.
bool firstChannel(const GstStructure* structure, const char* field, double& value) {
    const GValue* list = gst_structure_get_value(structure, field);
    if (!list || !G_VALUE_HOLDS_BOXED(list)) return false;
    // The element still posts the deprecated GValueArray.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    const GValueArray* channels = static_cast<const GValueArray*>(g_value_get_boxed(list));
    if (!channels || channels->n_values == 0) return false;
    const GValue* first = &channels->values[0];
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (!G_VALUE_HOLDS_DOUBLE(first)) return false;
    value = g_value_get_double(first);
    return true;
}

bool isCaptureDevice(GstDevice* device, const std::string& wanted) {
    if (!gst_device_has_classes(device, "Audio/Source")) return false;
    if (!wanted.empty()) {
        // A source chosen by name counts whatever it is, a monitor included.
        if (!g_object_class_find_property(G_OBJECT_GET_CLASS(device), "internal-name")) return false;
        gchar* name = nullptr;
        g_object_get(device, "internal-name", &name, nullptr);
        const bool same = name && wanted == name;
        g_free(name);
        return same;
    }
    GstStructure* properties = gst_device_get_properties(device);
    if (!properties) return true;
    const gchar* kind = gst_structure_get_string(properties, "device.class");
    // The monitor of an output records what is played, not the user.
    const bool monitor = kind && g_strcmp0(kind, "monitor") == 0;
    gst_structure_free(properties);
    return !monitor;
}

// The sound server's device provider. The factory hands out one provider to the whole
// process, so a provider for another server is made apart.
GstDeviceProvider* makeProvider(const std::string& server) {
    GstDeviceProviderFactory* factory = gst_device_provider_factory_find("pulsedeviceprovider");
    if (!factory) return nullptr;
    GstDeviceProvider* provider = nullptr;
    if (server.empty()) {
        provider = gst_device_provider_factory_get(factory);
    } else if (GstPluginFeature* loaded = gst_plugin_feature_load(GST_PLUGIN_FEATURE(factory))) {
        const GType type =
            gst_device_provider_factory_get_device_provider_type(GST_DEVICE_PROVIDER_FACTORY(loaded));
        if (type != G_TYPE_INVALID) {
            provider = GST_DEVICE_PROVIDER(g_object_new(type, "server", server.c_str(), nullptr));
            gst_object_ref_sink(provider);
        }
        gst_object_unref(loaded);
    }
    gst_object_unref(factory);
    return provider;
}

}  // namespace

// ---- Recording --------------------------------------------------------------------------------

// What the bus handler and the pad probe share with the recording; they hold it until
// GStreamer lets go of them, so it may outlive the recording.
struct GstAudioRecording::Shared {
    RecorderReportSink reports;
    GstElement* source = nullptr;  // not owned: tells the microphone's messages apart
    GstElement* level = nullptr;   // not owned

    std::mutex mutex;
    std::condition_variable changed;
    gstreamer::LevelMeter meter;
    bool started = false;  // record() got under way
    bool opened = false;   // the server opened the microphone's stream
    bool ended = false;    // the stream ended or failed
    bool failed = false;
    bool reported = false;  // one report per recording
    bool settled = false;   // the end, if any, has been reported
    std::optional<Clock::time_point> firstBuffer;
    std::optional<Clock::time_point> firstLevel;

    void deliver(std::optional<RecorderReport> report) {
        if (report && reports) reports(std::move(*report));
    }

    static GstBusSyncReply onMessage(GstBus*, GstMessage* message, gpointer data) {
        static_cast<std::shared_ptr<Shared>*>(data)->get()->handle(message);
        // Nobody pops this bus: everything is handled here. A dropped message is ours to
        // release; kept, it would keep its element and with it the whole pipeline alive.
        gst_message_unref(message);
        return GST_BUS_DROP;
    }

    // The source sends its format downstream once the server has opened its stream.
    static GstPadProbeReturn onSourceEvent(GstPad*, GstPadProbeInfo* info, gpointer data) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (!event || GST_EVENT_TYPE(event) != GST_EVENT_CAPS) return GST_PAD_PROBE_OK;
        Shared& shared = *static_cast<std::shared_ptr<Shared>*>(data)->get();
        {
            std::lock_guard lock(shared.mutex);
            shared.opened = true;
        }
        shared.changed.notify_all();
        return GST_PAD_PROBE_REMOVE;
    }

    static GstPadProbeReturn onFirstBuffer(GstPad*, GstPadProbeInfo*, gpointer data) {
        Shared& shared = *static_cast<std::shared_ptr<Shared>*>(data)->get();
        {
            std::lock_guard lock(shared.mutex);
            if (!shared.firstBuffer) shared.firstBuffer = Clock::now();
        }
        shared.changed.notify_all();
        return GST_PAD_PROBE_REMOVE;
    }

    // A source that fails before its first samples still ends its stream, and the level element
    // cannot take an end before it knows the format: such an end goes no further.
    static GstPadProbeReturn onEventToLevel(GstPad*, GstPadProbeInfo* info, gpointer data) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (!event || GST_EVENT_TYPE(event) != GST_EVENT_EOS) return GST_PAD_PROBE_OK;
        Shared& shared = *static_cast<std::shared_ptr<Shared>*>(data)->get();
        std::lock_guard lock(shared.mutex);
        return shared.firstBuffer ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
    }

    static void release(gpointer data) { delete static_cast<std::shared_ptr<Shared>*>(data); }

    void handle(GstMessage* message) {
        switch (GST_MESSAGE_TYPE(message)) {
            case GST_MESSAGE_ELEMENT: handleLevel(message); break;
            case GST_MESSAGE_EOS: handleEnd(); break;
            case GST_MESSAGE_ERROR: handleError(message); break;
            default: break;
        }
    }

    void handleLevel(GstMessage* message) {
        if (!isWithin(GST_MESSAGE_SRC(message), level)) return;
        const GstStructure* structure = gst_message_get_structure(message);
        if (!structure || !gst_structure_has_name(structure, "level")) return;
        double rms = 0;
        double peak = 0;
        if (!firstChannel(structure, "rms", rms) || !firstChannel(structure, "peak", peak)) return;
        std::lock_guard lock(mutex);
        meter.add(rms, peak);
        if (!firstLevel) firstLevel = Clock::now();
    }

    void handleEnd() {
        std::optional<RecorderReport> report;
        {
            std::lock_guard lock(mutex);
            ended = true;
            if (started && !reported) {
                reported = true;
                report = RecorderReport{RecorderReport::Kind::finished, true, {}};
            }
        }
        settle(std::move(report));
    }

    // Delivered before stop() may return: a stopped recording has said how it ended.
    void settle(std::optional<RecorderReport> report) {
        deliver(std::move(report));
        {
            std::lock_guard lock(mutex);
            settled = true;
        }
        changed.notify_all();
    }

    void handleError(GstMessage* message) {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        std::string description = error && error->message ? error->message : "GStreamer error";
        // filesink's word for ENOSPC.
        const bool diskFull =
            error && error->domain == GST_RESOURCE_ERROR && error->code == GST_RESOURCE_ERROR_NO_SPACE_LEFT;
        if (error) g_error_free(error);
        // The microphone going away interrupts the recording; anything after it (encoder,
        // muxer, file) is a failure to write it.
        const bool fromMicrophone = isWithin(GST_MESSAGE_SRC(message), source);
        std::optional<RecorderReport> report;
        {
            std::lock_guard lock(mutex);
            ended = true;
            failed = true;
            if (started && !reported) {
                reported = true;
                report = fromMicrophone
                             ? RecorderReport{RecorderReport::Kind::finished, false, {}}
                             : RecorderReport{RecorderReport::Kind::encodeError, true, description, diskFull};
            }
        }
        settle(std::move(report));
    }
};

GstAudioRecording::GstAudioRecording(const std::filesystem::path& file, const RecordingFormat& format,
                                     const std::string& device, const std::string& server,
                                     RecorderReportSink reports)
    : file_(file), shared_(std::make_shared<Shared>()) {
    std::string why;
    if (!gstreamer::ensureGStreamer(&why)) throw AudioInputError(gstreamerUnavailable(why));
    if (format.formatID != RecordingFormat::mpeg4AAC)
        throw AudioInputError("AAC 以外の録音形式には対応していません");
    const long rate = std::lround(format.sampleRate);
    if (!(format.sampleRate >= 8000 && format.sampleRate <= 96000) || format.channels < 1 ||
        format.channels > 2) {
        throw AudioInputError("対応していない録音形式です");
    }
    shared_->reports = std::move(reports);

    // voaacenc first: avenc_aac would load libav and the hundred libraries behind it (about
    // 28 MB that stay resident) for the same AAC-LC.
    encoderName_ = hasElement("voaacenc") ? "voaacenc" : "avenc_aac";
    const char* const package = "gstreamer1.0-plugins-base";
    const std::pair<const char*, const char*> factories[] = {
        {"pulsesrc", "gstreamer1.0-pulseaudio"},
        {"audioconvert", package},
        {"audioresample", package},
        {"capsfilter", package},
        {"level", "gstreamer1.0-plugins-good"},
        {"audioconvert", package},
        {encoderName_.c_str(), "gstreamer1.0-plugins-bad / gstreamer1.0-libav"},
        {"aacparse", "gstreamer1.0-plugins-good"},
        {"mp4mux", "gstreamer1.0-plugins-good"},
        {"filesink", "gstreamer1.0-plugins-base"},
    };
    constexpr std::size_t count = std::size(factories);
    GstElement* chain[count] = {};
    pipeline_ = gst_pipeline_new("recorder");
    try {
        for (std::size_t i = 0; i < count; ++i) {
            chain[i] = makeElement(factories[i].first, factories[i].second);
            gst_bin_add(GST_BIN(pipeline_), chain[i]);
        }
    } catch (...) {
        tearDown();
        throw;
    }

    GstElement* source = chain[0];
    g_object_set(source, "client-name", clientName, nullptr);
    if (!device.empty()) g_object_set(source, "device", device.c_str(), nullptr);
    if (!server.empty()) g_object_set(source, "server", server.c_str(), nullptr);
    GstCaps* caps = gst_caps_new_simple("audio/x-raw", "rate", G_TYPE_INT, static_cast<int>(rate), "channels",
                                        G_TYPE_INT, format.channels, nullptr);
    g_object_set(chain[3], "caps", caps, nullptr);
    gst_caps_unref(caps);
    g_object_set(chain[4], "interval", levelIntervalNanoseconds, "post-messages", TRUE, nullptr);
    setNumber(chain[6], "bitrate", format.encoderBitRate > 0 ? format.encoderBitRate : 32000);
    // One fragment a second, each with its own index, so that a recording cut short by a crash
    // or kill -9 is still a playable file up to its last second.
    g_object_set(chain[8], "fragment-duration", 1000u, nullptr);
    g_object_set(chain[9], "location", file.c_str(), nullptr);
    // Each write goes straight to the file, so that a full disk is noticed while recording, not
    // 64 KiB (16 s) later or only at the end.
    gst_util_set_object_arg(G_OBJECT(chain[9]), "buffer-mode", "unbuffered");

    bool linked = true;
    for (std::size_t i = 0; i + 1 < count; ++i) linked = linked && gst_element_link(chain[i], chain[i + 1]);
    if (!linked) {
        tearDown();
        throw AudioInputError("録音の GStreamer パイプラインを組み立てられません");
    }

    shared_->source = source;
    shared_->level = chain[4];
    GstBus* bus = gst_element_get_bus(pipeline_);
    gst_bus_set_sync_handler(bus, &Shared::onMessage, new std::shared_ptr<Shared>(shared_), &Shared::release);
    gst_object_unref(bus);
    if (GstPad* pad = gst_element_get_static_pad(source, "src")) {
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &Shared::onFirstBuffer,
                          new std::shared_ptr<Shared>(shared_), &Shared::release);
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &Shared::onSourceEvent,
                          new std::shared_ptr<Shared>(shared_), &Shared::release);
        gst_object_unref(pad);
    }
    if (GstPad* pad = gst_element_get_static_pad(chain[4], "sink")) {
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &Shared::onEventToLevel,
                          new std::shared_ptr<Shared>(shared_), &Shared::release);
        gst_object_unref(pad);
    }
    if (encoderName_ == "voaacenc") {
        if (GstPad* pad = gst_element_get_static_pad(chain[6], "sink")) {
            gst_pad_add_probe(
                pad,
                static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                &LastFramePadding::onData, new LastFramePadding, &LastFramePadding::release);
            gst_object_unref(pad);
        }
    }
}

GstAudioRecording::~GstAudioRecording() {
    stop();
    tearDown();
}

void GstAudioRecording::tearDown() noexcept {
    if (!pipeline_) return;
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(pipeline_);
    pipeline_ = nullptr;
}

bool GstAudioRecording::prepareToRecord() {
    if (stopped_ || !pipeline_) return false;
    if (prepared_) return true;
    // Made private before the muxer writes a byte into it (filesink keeps the mode it finds).
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) return false;
    // Only ever a plain file: never a device or a pipe someone put in its place.
    struct stat info {};
    const bool privateFile = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::fchmod(fd, 0600) == 0 &&
                             ::ftruncate(fd, 0) == 0;
    ::close(fd);
    if (!privateFile) return false;

    const GstStateChangeReturn result = gst_element_set_state(pipeline_, GST_STATE_PAUSED);
    bool failed = result == GST_STATE_CHANGE_FAILURE;
    {
        std::lock_guard lock(shared_->mutex);
        failed = failed || shared_->failed;
    }
    if (failed) {
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        return false;
    }
    prepared_ = true;
    return true;
}

bool GstAudioRecording::record() {
    if (stopped_ || !pipeline_) return false;
    if (!prepared_ && !prepareToRecord()) return false;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->failed || shared_->ended) return false;
        shared_->started = true;
    }
    const GstStateChangeReturn result = gst_element_set_state(pipeline_, GST_STATE_PLAYING);
    std::unique_lock lock(shared_->mutex);
    // The server opens the stream on the streaming thread, a few milliseconds from now; a
    // source it refuses (one that does not exist) fails then. Waiting for that makes the
    // answer true only for a microphone that is really open.
    if (result != GST_STATE_CHANGE_FAILURE) {
        shared_->changed.wait_for(lock, openTimeout, [this] { return shared_->opened || shared_->failed; });
    }
    if (result == GST_STATE_CHANGE_FAILURE || shared_->failed) {
        // Whatever error came with it is not a report: the caller hears false.
        shared_->reported = true;
        shared_->ended = true;
        return false;
    }
    return true;
}

bool GstAudioRecording::isRecording() const {
    if (stopped_) return false;
    std::lock_guard lock(shared_->mutex);
    return shared_->started && !shared_->ended;
}

void GstAudioRecording::updateMeters() {
    gstreamer::LevelReading reading;
    {
        std::lock_guard lock(shared_->mutex);
        reading = shared_->meter.take();
    }
    averagePower_ = reading.averagePower;
    peakPower_ = reading.peakPower;
}

float GstAudioRecording::averagePower(int channel) const {
    return channel == 0 ? averagePower_ : gstreamer::LevelMeter::floorDecibels;
}

float GstAudioRecording::peakPower(int channel) const {
    return channel == 0 ? peakPower_ : gstreamer::LevelMeter::floorDecibels;
}

void GstAudioRecording::stop() {
    if (stopped_) return;
    stopped_ = true;
    if (!pipeline_) return;
    const auto deadline = Clock::now() + stopTimeout;
    std::optional<RecorderReport> report;
    std::unique_lock lock(shared_->mutex);
    if (shared_->started && !shared_->ended) {
        // An end of stream ahead of the first samples would reach elements that have not been
        // told the format yet (level then divides by a zero rate): let the sound start first.
        shared_->changed.wait_until(lock, deadline,
                                    [this] { return shared_->firstBuffer || shared_->ended; });
        bool settled = shared_->ended;
        if (shared_->firstBuffer && !shared_->ended) {
            lock.unlock();
            // The muxer writes the file's index at the end of the stream: without it the file
            // is unplayable.
            gst_element_send_event(pipeline_, gst_event_new_eos());
            lock.lock();
            settled = shared_->changed.wait_until(lock, deadline, [this] { return shared_->settled; });
        } else if (shared_->ended) {
            settled = shared_->changed.wait_until(lock, deadline, [this] { return shared_->settled; });
        }
        if (!settled) {
            shared_->ended = true;
            if (!shared_->reported) {
                shared_->reported = true;
                report = RecorderReport{RecorderReport::Kind::finished, false, {}};
            }
        }
    }
    lock.unlock();
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    shared_->deliver(std::move(report));
}

std::optional<GstAudioRecording::Clock::time_point> GstAudioRecording::firstBufferTime() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->firstBuffer;
}

std::optional<GstAudioRecording::Clock::time_point> GstAudioRecording::firstLevelTime() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->firstLevel;
}

// ---- Input ------------------------------------------------------------------------------------

GstAudioInput::GstAudioInput(std::string device, std::string server)
    : device_(std::move(device)), server_(std::move(server)) {}

GstAudioInput::~GstAudioInput() { waitForBackgroundCheck(); }

GstAudioInput::Answer GstAudioInput::ask() const {
    std::string why;
    if (!gstreamer::ensureGStreamer(&why)) {
        return {MicrophoneAuthorization::denied, gstreamerUnavailable(why)};
    }
    GstDeviceProvider* provider = makeProvider(server_);
    if (!provider) {
        return {MicrophoneAuthorization::denied,
                "サウンドサーバーを調べられません（GStreamer の PulseAudio プラグイン "
                "gstreamer1.0-pulseaudio がありません）。"};
    }

    // Started, the provider connects to the server and lists its devices; stopped, it lets go
    // of everything again (its one-off probe leaks the server connection each time).
    const bool reachable = gst_device_provider_start(provider);
    bool capture = false;
    if (reachable) {
        GList* devices = gst_device_provider_get_devices(provider);
        for (GList* item = devices; item && !capture; item = item->next) {
            capture = isCaptureDevice(GST_DEVICE(item->data), device_);
        }
        g_list_free_full(devices, gst_object_unref);
        gst_device_provider_stop(provider);
    }
    gst_object_unref(provider);

    if (capture) return {MicrophoneAuthorization::authorized, {}};
    if (!reachable)
        return {MicrophoneAuthorization::denied,
                "サウンドサーバー（PulseAudio または PipeWire）に接続できません。"};
    if (device_.empty())
        return {MicrophoneAuthorization::denied, "サウンドサーバーに録音できるマイクがありません。"};
    return {MicrophoneAuthorization::denied, "マイク「" + device_ + "」がサウンドサーバーにありません。"};
}

MicrophoneAuthorization GstAudioInput::authorizationStatus() {
    {
        std::lock_guard lock(remembered_->mutex);
        if (remembered_->latest.status == MicrophoneAuthorization::authorized) {
            if (!remembered_->checking) {
                remembered_->checking = true;
                std::lock_guard threads(checkerMutex_);
                // The previous check has ended (checking was false): joining is immediate.
                if (checker_.joinable()) checker_.join();
                checker_ = std::thread([this, remembered = remembered_] {
                    Answer answer = ask();
                    std::lock_guard done(remembered->mutex);
                    remembered->latest = std::move(answer);
                    remembered->checking = false;
                });
            }
            return MicrophoneAuthorization::authorized;
        }
    }
    Answer answer = ask();
    const MicrophoneAuthorization status = answer.status;
    std::lock_guard lock(remembered_->mutex);
    remembered_->latest = std::move(answer);
    return status;
}

std::string GstAudioInput::unavailableReason() const {
    std::lock_guard lock(remembered_->mutex);
    return remembered_->latest.reason;
}

void GstAudioInput::waitForBackgroundCheck() {
    std::thread checker;
    {
        std::lock_guard threads(checkerMutex_);
        checker = std::move(checker_);
    }
    if (checker.joinable()) checker.join();
}

Task<bool> GstAudioInput::requestAccess() {
    const bool authorized = authorizationStatus() == MicrophoneAuthorization::authorized;
    co_return authorized;
}

std::unique_ptr<AudioRecording> GstAudioInput::makeRecorder(const std::filesystem::path& file,
                                                            const RecordingFormat& format,
                                                            RecorderReportSink reports) {
    return makeGstRecorder(file, format, std::move(reports));
}

std::unique_ptr<GstAudioRecording> GstAudioInput::makeGstRecorder(const std::filesystem::path& file,
                                                                  const RecordingFormat& format,
                                                                  RecorderReportSink reports) {
    RecorderReportSink watched = [remembered = std::weak_ptr<Remembered>(remembered_),
                                  reports = std::move(reports)](RecorderReport report) {
        const bool bad = report.kind != RecorderReport::Kind::finished || !report.successfully;
        if (const auto shared = remembered.lock(); shared && bad) shared->forget();
        if (reports) reports(std::move(report));
    };
    return std::make_unique<GstAudioRecording>(file, format, device_, server_, std::move(watched));
}

}  // namespace nupo
