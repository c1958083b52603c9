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
#include <optional>
#include <string>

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

    // Authorised when the sound server answers and has a capture source (monitors of outputs
    // do not count), or the chosen source. Asks the server each time (a few milliseconds).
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

    // Why the latest authorizationStatus() did not say authorised, for the settings window;
    // empty when it did.
    const std::string& unavailableReason() const noexcept { return unavailableReason_; }

private:
    std::string device_;
    std::string server_;
    std::string unavailableReason_;
};

}  // namespace nupo
