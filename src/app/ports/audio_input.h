#pragma once
// The microphone as the recorder sees it: whether it may be used, and a recorder that writes
// one file with level meters. Backends implement it (GStreamer on Linux, a scripted twin in
// tests); the recorder's decisions (levels, silence, limits, files) are AudioRecorder's.
//
// Everything here is called on the main thread, except the report sink, which a backend may
// call from any thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/async/task.h"

namespace nupo {

// The values are the platform's status codes, which the settings model shows.
enum class MicrophoneAuthorization : std::uint8_t {
    notDetermined = 0,
    restricted = 1,
    denied = 2,
    authorized = 3,
};

// What the recording is written as.
struct RecordingFormat {
    static constexpr std::uint32_t mpeg4AAC = 0x61616320;  // 'aac '

    std::uint32_t formatID = mpeg4AAC;
    double sampleRate = 16000.0;
    int channels = 1;
    int encoderBitRate = 32000;
    int encoderAudioQuality = 64;  // "medium"

    bool operator==(const RecordingFormat&) const = default;
};

// A recorder that cannot be made. what() is the backend's description, shown to the user.
class AudioInputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a recorder reports about itself after it has started, from any thread.
struct RecorderReport {
    enum class Kind : std::uint8_t { finished, encodeError };

    Kind kind = Kind::finished;
    bool successfully = true;      // finished only
    std::string errorDescription;  // encodeError only
    // encodeError only: the file could not grow because its disk is full.
    bool diskFull = false;

    bool operator==(const RecorderReport&) const = default;
};

using RecorderReportSink = std::function<void(RecorderReport)>;

// One recording into one file. Power values are dBFS: -160 for silence up to 0 for full scale,
// measured over the time since the previous updateMeters().
class AudioRecording {
public:
    virtual ~AudioRecording() = default;
    virtual bool prepareToRecord() = 0;
    virtual bool record() = 0;
    // False once the recording has stopped for any reason.
    virtual bool isRecording() const = 0;
    virtual void updateMeters() = 0;
    virtual float averagePower(int channel) const = 0;
    virtual float peakPower(int channel) const = 0;
    // Finishes and closes the file. Stopping twice is harmless.
    virtual void stop() = 0;
};

class AudioInput {
public:
    virtual ~AudioInput() = default;

    virtual MicrophoneAuthorization authorizationStatus() = 0;
    // Asks the user (or the system) once; the answer. Suspends its caller meanwhile.
    virtual Task<bool> requestAccess() = 0;
    // A recorder for `file` (not yet recording). Reports of this recorder go to `reports`,
    // possibly from another thread, possibly after it was stopped. Throws AudioInputError.
    virtual std::unique_ptr<AudioRecording> makeRecorder(const std::filesystem::path& file,
                                                         const RecordingFormat& format,
                                                         RecorderReportSink reports) = 0;
};

}  // namespace nupo
