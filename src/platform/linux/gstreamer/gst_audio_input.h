#pragma once
// The microphone through GStreamer and the sound server (PulseAudio, or PipeWire's pulse
// server): a recorder writes 16 kHz mono AAC-LC into an MP4 file and meters the input with the
// level element, one reading per 50 ms.
//
// Threads: the recorder's methods run on the main thread. Bus messages are handled where
// GStreamer posts them (a synchronous bus handler on its streaming threads): meter readings
// are stored under a lock, and the end of the stream or an error goes straight to the report
// sink from there. The main thread waits only in record(), for the server to open the stream
// (bounded by openTimeout), and in stop(), for the file to be finished (stopTimeout).

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/ports/audio_input.h"

typedef struct _GstElement GstElement;

namespace nupo {

class GstAudioRecording final : public AudioRecording {
public:
    using Clock = std::chrono::steady_clock;

    // record() waits at most this long for the server to open the stream (a few milliseconds
    // as a rule); stop() at most this long for the file to be finished.
    static constexpr std::chrono::milliseconds openTimeout{500};
    static constexpr std::chrono::milliseconds stopTimeout{1000};

    // Use GstAudioInput::makeRecorder(). Throws AudioInputError.
    GstAudioRecording(const std::filesystem::path& file, const RecordingFormat& format,
                      const std::string& device, const std::string& server, RecorderReportSink reports);
    GstAudioRecording(const GstAudioRecording&) = delete;
    GstAudioRecording& operator=(const GstAudioRecording&) = delete;
    // Stops (and finishes the file) if still recording.
    ~GstAudioRecording() override;

    // Creates the file (0600) and opens the microphone without taking sound yet.
    bool prepareToRecord() override;
    bool record() override;
    bool isRecording() const override;
    void updateMeters() override;
    float averagePower(int channel) const override;
    float peakPower(int channel) const override;
    void stop() override;

    // When the first buffer of sound left the microphone element, and when the first level
    // reading arrived; absent before. For latency measurements.
    std::optional<Clock::time_point> firstBufferTime() const;
    std::optional<Clock::time_point> firstLevelTime() const;
    // The encoder element in use ("voaacenc", or "avenc_aac" without it).
    const std::string& encoderName() const noexcept { return encoderName_; }

private:
    struct Shared;

    void tearDown() noexcept;

    std::filesystem::path file_;
    std::string encoderName_;
    std::shared_ptr<Shared> shared_;
    GstElement* pipeline_ = nullptr;
    bool prepared_ = false;
    bool stopped_ = false;
    float averagePower_ = -160.0f;
    float peakPower_ = -160.0f;
};

class GstAudioInput final : public AudioInput {
public:
    // `device`: the sound server's name of the source to record ("" for the default one);
    // `server`: the server's address ("" for the desktop's own, as libpulse finds it).
    explicit GstAudioInput(std::string device = {}, std::string server = {});
    GstAudioInput(const GstAudioInput&) = delete;
    GstAudioInput& operator=(const GstAudioInput&) = delete;
    // Waits for a check still running in the background.
    ~GstAudioInput() override;

    // Authorised when the sound server answers and has a capture source (monitors of outputs
    // do not count), or the chosen source. Asking the server takes a few milliseconds, which a
    // trigger press must not wait for: an authorised answer is remembered and checked again in
    // the background after each use, so a microphone that went away is seen by the next call.
    // Any other answer is asked afresh each time, so a refusal is never stale.
    MicrophoneAuthorization authorizationStatus() override;
    // There is nobody to ask on Linux: the status as it is.
    Task<bool> requestAccess() override;
    std::unique_ptr<AudioRecording> makeRecorder(const std::filesystem::path& file,
                                                 const RecordingFormat& format,
                                                 RecorderReportSink reports) override;
    // The same, typed, for the latency measurements.
    std::unique_ptr<GstAudioRecording> makeGstRecorder(const std::filesystem::path& file,
                                                       const RecordingFormat& format,
                                                       RecorderReportSink reports);
    // Why the latest answer was not authorised, for the settings window; empty when it was.
    std::string unavailableReason() const;
    // Returns once no background check is running (for tests).
    void waitForBackgroundCheck();

private:
    struct Answer {
        MicrophoneAuthorization status = MicrophoneAuthorization::notDetermined;
        std::string reason;
    };
    // Shared with the background check and with the recordings' report sinks, which may
    // outlive this object.
    struct Remembered {
        std::mutex mutex;
        Answer latest;
        bool checking = false;
        // A recording that ended badly makes the next question go to the server.
        void forget() {
            std::lock_guard lock(mutex);
            if (latest.status == MicrophoneAuthorization::authorized)
                latest.status = MicrophoneAuthorization::notDetermined;
        }
    };
    Answer ask() const;

    std::string device_;
    std::string server_;
    std::shared_ptr<Remembered> remembered_ = std::make_shared<Remembered>();
    std::mutex checkerMutex_;
    std::thread checker_;
};

}  // namespace nupo
