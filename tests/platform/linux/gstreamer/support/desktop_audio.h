#pragma once
// What the desktop audio tests share: running the session's sound tools (espeak-ng, paplay,
// pactl), looking into a recorded file with GStreamer (discoverer, full decode), bounded waits
// on threads and on the main loop, and the reports of a recorder.
//
// Header-only: only the desktop test program includes it (it needs GStreamer's pbutils).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <numbers>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

#include "app/ports/audio_input.h"
#include "core/async/main_loop_executor.h"
#include "platform/linux/gstreamer/gstreamer_runtime.h"
#include "platform/linux/gstreamer/support/recordings.h"

extern char** environ;

namespace nupo::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// ---- Programs -----------------------------------------------------------------------------------

// A program of the session, started in the background; killed and reaped at the latest when
// this goes.
class Program {
public:
    explicit Program(const std::vector<std::string>& argv, bool captureOutput = false) {
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        int pipeEnds[2] = {-1, -1};
        if (captureOutput && ::pipe2(pipeEnds, O_CLOEXEC) == 0) {
            posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
        }
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        if (::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        if (pipeEnds[1] >= 0) ::close(pipeEnds[1]);
        output_ = pipeEnds[0];
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    ~Program() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        if (output_ >= 0) ::close(output_);
    }

    bool started() const { return pid_ > 0; }

    // Whether it has ended (without waiting).
    bool exited() {
        if (status_) return true;
        if (pid_ <= 0) return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
        return status_.has_value();
    }

    // Reads its output to the end and waits for it; the exit status (-1 if it did not exit).
    int finish(std::string* output = nullptr) {
        if (output_ >= 0) {
            char buffer[4096];
            ssize_t n = 0;
            while ((n = ::read(output_, buffer, sizeof buffer)) > 0) {
                if (output) output->append(buffer, static_cast<std::size_t>(n));
            }
        }
        if (pid_ <= 0) return -1;
        if (!status_) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
            status_ = status;
        }
        return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -1;
    }

private:
    pid_t pid_ = -1;
    int output_ = -1;
    std::optional<int> status_;
};

struct ProgramResult {
    int status = -1;
    std::string output;
};

inline ProgramResult run(const std::vector<std::string>& argv) {
    Program program(argv, true);
    ProgramResult result;
    result.status = program.finish(&result.output);
    return result;
}

inline std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

inline std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
    return fields;
}

// The index the sound server gives a sink or source of that name, "" if it has none.
inline std::string pulseIndexOf(const char* kind, const std::string& name) {
    for (const std::string& line : linesOf(run({"pactl", "list", "short", kind}).output)) {
        const std::vector<std::string> fields = fieldsOf(line);
        if (fields.size() >= 2 && fields[1] == name) return fields[0];
    }
    return {};
}

// Streams the server is playing into the sink of that name.
inline int playbackStreamsOn(const std::string& sink) {
    const std::string index = pulseIndexOf("sinks", sink);
    int count = 0;
    for (const std::string& line : linesOf(run({"pactl", "list", "short", "sink-inputs"}).output)) {
        const std::vector<std::string> fields = fieldsOf(line);
        if (fields.size() >= 2 && fields[1] == index) ++count;
    }
    return count;
}

// The indexes of the streams that programs (not the server's own modules) record.
inline std::vector<std::string> recordingStreams() {
    std::vector<std::string> indexes;
    for (const std::string& line : linesOf(run({"pactl", "list", "short", "source-outputs"}).output)) {
        const std::vector<std::string> fields = fieldsOf(line);
        if (fields.size() >= 3 && fields[2] != "-") indexes.push_back(fields[0]);
    }
    return indexes;
}

// ---- Folders and files --------------------------------------------------------------------------

inline std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline mode_t modeOf(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

// Japanese speech from espeak-ng.
inline fs::path speak(const fs::path& folder, const std::string& text,
                      const std::string& name = "speech.wav") {
    const fs::path file = folder / name;
    const ProgramResult result = run({"espeak-ng", "-v", "ja", "-s", "240", "-w", file.string(), text});
    EXPECT_EQ(result.status, 0) << "espeak-ng failed";
    return file;
}

// A sine tone as a 16-bit mono WAV image.
inline std::vector<std::uint8_t> toneWAV(double seconds, double frequency = 880.0, double amplitude = 0.5,
                                         std::uint32_t rate = 16000) {
    const auto samples = static_cast<std::uint32_t>(seconds * rate);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(44 + samples * 2);
    auto u32 = [&bytes](std::uint32_t v) {
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(v >> shift));
    };
    auto u16 = [&bytes](std::uint16_t v) {
        bytes.push_back(static_cast<std::uint8_t>(v));
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    auto tag = [&bytes](const char* t) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(t[i]));
    };
    tag("RIFF");
    u32(36 + samples * 2);
    tag("WAVE");
    tag("fmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    tag("data");
    u32(samples * 2);
    for (std::uint32_t i = 0; i < samples; ++i) {
        const double value = amplitude * std::sin(2 * std::numbers::pi * frequency * i / rate);
        u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(value * 32767))));
    }
    return bytes;
}

// ---- Looking into recordings --------------------------------------------------------------------

struct MediaInfo {
    bool valid = false;
    std::string error;
    std::string containerCaps;
    std::string audioCaps;
    int sampleRate = 0;
    int channels = 0;
    int audioStreams = 0;
    double seconds = 0;
};

inline MediaInfo discover(const fs::path& file) {
    MediaInfo media;
    if (!gstreamer::ensureGStreamer()) return media;
    GError* error = nullptr;
    GstDiscoverer* discoverer = gst_discoverer_new(10 * GST_SECOND, &error);
    if (!discoverer) {
        media.error = error ? error->message : "no discoverer";
        if (error) g_error_free(error);
        return media;
    }
    gchar* uri = gst_filename_to_uri(file.c_str(), nullptr);
    GstDiscovererInfo* info = gst_discoverer_discover_uri(discoverer, uri, &error);
    g_free(uri);
    if (error) {
        media.error = error->message;
        g_error_free(error);
    }
    if (info) {
        media.valid = gst_discoverer_info_get_result(info) == GST_DISCOVERER_OK;
        media.seconds = static_cast<double>(gst_discoverer_info_get_duration(info)) / GST_SECOND;
        GstDiscovererStreamInfo* top = gst_discoverer_info_get_stream_info(info);
        if (top) {
            if (GstCaps* caps = gst_discoverer_stream_info_get_caps(top)) {
                gchar* text = gst_caps_to_string(caps);
                media.containerCaps = text;
                g_free(text);
                gst_caps_unref(caps);
            }
            gst_discoverer_stream_info_unref(top);
        }
        GList* audio = gst_discoverer_info_get_audio_streams(info);
        media.audioStreams = static_cast<int>(g_list_length(audio));
        if (audio) {
            auto* stream = static_cast<GstDiscovererAudioInfo*>(audio->data);
            media.sampleRate = static_cast<int>(gst_discoverer_audio_info_get_sample_rate(stream));
            media.channels = static_cast<int>(gst_discoverer_audio_info_get_channels(stream));
            if (GstCaps* caps = gst_discoverer_stream_info_get_caps(GST_DISCOVERER_STREAM_INFO(stream))) {
                gchar* text = gst_caps_to_string(caps);
                media.audioCaps = text;
                g_free(text);
                gst_caps_unref(caps);
            }
        }
        gst_discoverer_stream_info_list_free(audio);
        gst_discoverer_info_unref(info);
    }
    g_object_unref(discoverer);
    return media;
}

// The whole file decoded to 16 kHz mono float samples; empty with `error` set when it does not
// decode to the end.
inline std::vector<float> decodeSamples(const fs::path& file, std::string* error) {
    std::vector<float> samples;
    if (!gstreamer::ensureGStreamer()) return samples;
    GError* parseError = nullptr;
    GstElement* pipeline = gst_parse_launch(
        "filesrc name=file ! decodebin ! audioconvert ! audioresample ! "
        "audio/x-raw,format=F32LE,rate=16000,channels=1 ! appsink name=out sync=false",
        &parseError);
    if (!pipeline) {
        if (error) *error = parseError ? parseError->message : "no pipeline";
        if (parseError) g_error_free(parseError);
        return samples;
    }
    GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "file");
    g_object_set(source, "location", file.c_str(), nullptr);
    gst_object_unref(source);
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    bool failed = false;
    for (;;) {
        // Pulling from a pipeline that failed would wait forever: the bus is checked each time.
        if (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
            GError* e = nullptr;
            gst_message_parse_error(message, &e, nullptr);
            if (error) *error = e ? e->message : "decode error";
            if (e) g_error_free(e);
            gst_message_unref(message);
            failed = true;
            break;
        }
        GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), GST_SECOND / 10);
        if (!sample) {
            if (gst_app_sink_is_eos(GST_APP_SINK(sink))) break;
            continue;
        }
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            const auto* values = reinterpret_cast<const float*>(map.data);
            samples.insert(samples.end(), values, values + map.size / sizeof(float));
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
    }
    gst_object_unref(bus);
    gst_object_unref(sink);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    if (failed) samples.clear();
    return samples;
}

inline float loudest(const std::vector<float>& samples, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    float peak = 0;
    for (std::size_t i = from; i < std::min(to, samples.size()); ++i)
        peak = std::max(peak, std::fabs(samples[i]));
    return peak;
}

// ---- Waiting ------------------------------------------------------------------------------------

// Polls until `done` or the time is up; whether it is done.
inline bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = SteadyClock::now() + timeout;
    while (!done()) {
        if (SteadyClock::now() >= deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Runs the main loop until `done` (checked after each job and every 10 ms) or the time is up.
inline bool runUntil(MainLoopExecutor& executor, const std::function<bool()>& done,
                     std::chrono::milliseconds timeout) {
    const auto deadline = SteadyClock::now() + timeout;
    bool timedOut = false;
    std::optional<TimerId> timer;
    std::function<void()> poll;
    poll = [&] {
        timer.reset();
        if (SteadyClock::now() >= deadline) {
            timedOut = true;
            return;
        }
        timer = executor.postAfter(10ms, [&] { poll(); });
    };
    timer = executor.postAfter(10ms, [&] { poll(); });
    executor.runUntil([&] { return timedOut || done(); });
    if (timer) executor.cancelTimer(*timer);
    return done();
}

// The reports of a recorder, from whichever thread sends them.
class ReportLog {
public:
    RecorderReportSink sink() {
        return [this](RecorderReport report) {
            {
                std::lock_guard lock(mutex_);
                reports_.push_back(std::move(report));
            }
            changed_.notify_all();
        };
    }

    std::vector<RecorderReport> reports() const {
        std::lock_guard lock(mutex_);
        return reports_;
    }

    bool waitForCount(std::size_t count, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return reports_.size() >= count; });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<RecorderReport> reports_;
};

}  // namespace nupo::testing

namespace nupo {

// Readable test failures.
inline void PrintTo(const RecorderReport& report, std::ostream* out) {
    if (report.kind == RecorderReport::Kind::finished) {
        *out << "finished(" << (report.successfully ? "successfully" : "unsuccessfully") << ")";
    } else {
        *out << "encodeError(" << report.errorDescription << ")";
    }
}

}  // namespace nupo
