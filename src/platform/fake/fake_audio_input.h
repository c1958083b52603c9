#pragma once
// A scriptable microphone. Tests set the authorisation and the answer to a request, make
// recorder creation, prepare or record fail, script the meter readings (a queue, a function of
// the time since record(), or one constant reading), make a recorder stop by itself, deliver
// reports from another thread, and choose the bytes a recorder leaves in its file. Everything
// the recorder asked for is kept as typed values.
//
// Files are real, as a real backend makes them: record() creates the recorder's file (empty,
// mode 0666 less the umask) and keeps it open; stop() writes the scripted bytes into it and
// closes it. A file deleted while recording is not brought back by stop().
//
// Single-threaded except deliverReport(). The recorders it makes point back at it, so it must
// outlive them; the clock, when given, must outlive it.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/ports/audio_input.h"
#include "core/async/executor.h"
#include "core/model/instant.h"
#include "platform/fake/async_signal.h"

namespace nupo::fake {

struct MeterReading {
    float averagePower = -160.0f;
    float peakPower = -160.0f;
    bool operator==(const MeterReading&) const = default;
};

// One effect, in the order they happened. `recorder` indexes recorders(); 0 where it does not
// apply.
struct AudioInputEvent {
    enum class Kind : std::uint8_t {
        requestAccess,
        makeRecorder,  // also when it then fails
        prepare,
        record,
        stop,         // every call, also a repeated one
        fileCreated,  // by record()
        fileWritten,  // by the first stop() after record(); `bytes` written
        recorderDestroyed,
    };
    Kind kind = Kind::makeRecorder;
    std::size_t recorder = 0;
    std::filesystem::path file;  // makeRecorder, fileCreated, fileWritten
    std::size_t bytes = 0;       // fileWritten

    bool operator==(const AudioInputEvent&) const = default;
};

// Readable test failures.
inline void PrintTo(const AudioInputEvent& event, std::ostream* out) {
    static constexpr const char* names[] = {
        "requestAccess", "makeRecorder", "prepare",     "record",
        "stop",          "fileCreated",  "fileWritten", "recorderDestroyed"};
    *out << names[static_cast<int>(event.kind)] << "(" << event.recorder;
    if (!event.file.empty()) *out << ", " << event.file;
    if (event.kind == AudioInputEvent::Kind::fileWritten) *out << ", " << event.bytes << " bytes";
    *out << ")";
}

// What one recorder was made for and what happened to it.
struct FakeRecorderRecord {
    std::filesystem::path file;
    RecordingFormat format;
    RecorderReportSink reports;
    int prepareCalls = 0;
    int recordCalls = 0;
    int stopCalls = 0;
    int updateMetersCalls = 0;
    bool recording = false;  // record() succeeded and nothing has stopped it
    bool destroyed = false;
};

class FakeAudioInput final : public AudioInput {
public:
    // Without a clock the timeline and stopsBySelfAfter see the time since record() as 0.
    FakeAudioInput() = default;
    explicit FakeAudioInput(const Executor& clock) : clock_(&clock) {}
    FakeAudioInput(const FakeAudioInput&) = delete;
    FakeAudioInput& operator=(const FakeAudioInput&) = delete;
    ~FakeAudioInput() override;

    // ---- Script ---------------------------------------------------------------------------

    MicrophoneAuthorization status = MicrophoneAuthorization::authorized;
    // The user's answer to requestAccess(); it also becomes the status (authorized / denied).
    bool accessAnswer = true;
    // requestAccess() waits until answerAccessRequest().
    bool holdAccessRequest = false;

    // makeRecorder throws AudioInputError with this description.
    std::optional<std::string> makeRecorderFailure;
    bool prepareSucceeds = true;
    bool recordSucceeds = true;
    // A failing makeRecorder, prepare or record first creates the file, as a clumsy backend
    // might, so that a test can see the caller clean up after it.
    bool failureLeavesFile = false;

    // Readings by updateMeters(), first match wins: the queue (one reading per update), then
    // the timeline (seconds since record()), then `reading`.
    std::deque<MeterReading> meterReadings;
    std::function<MeterReading(double secondsSinceRecord)> meterTimeline;
    MeterReading reading{-30.0f, -12.0f};

    // A recorder made from now on reports isRecording() false this long after record().
    std::optional<double> stopsBySelfAfter;
    // The bytes stop() leaves in the file.
    std::vector<std::uint8_t> fileBytes = std::vector<std::uint8_t>(4096, 0x5a);

    // ---- Acting on recorders already made -------------------------------------------------

    // The recorder ends by itself: isRecording() turns false (no report is sent).
    void stopBySelf(std::size_t recorder);
    // Calls the recorder's report sink on a new thread and waits for that thread to end.
    void deliverReport(std::size_t recorder, RecorderReport report);
    // Ends a held requestAccess() with accessAnswer.
    void answerAccessRequest();

    // ---- Record ---------------------------------------------------------------------------

    std::vector<AudioInputEvent> events;
    int accessRequests = 0;
    const std::deque<FakeRecorderRecord>& recorders() const noexcept { return recorders_; }
    const FakeRecorderRecord& lastRecorder() const { return recorders_.back(); }
    // Recorders that exist and have not been stopped.
    int activeRecorders() const;
    // Events of one kind, in order.
    std::vector<AudioInputEvent> eventsOf(AudioInputEvent::Kind kind) const;

    // ---- AudioInput -----------------------------------------------------------------------

    MicrophoneAuthorization authorizationStatus() override { return status; }
    Task<bool> requestAccess() override;
    std::unique_ptr<AudioRecording> makeRecorder(const std::filesystem::path& file,
                                                 const RecordingFormat& format,
                                                 RecorderReportSink reports) override;

private:
    class Recording;
    friend class Recording;

    void createFileFor(std::size_t recorder);

    const Executor* clock_ = nullptr;
    std::deque<FakeRecorderRecord> recorders_;
    AsyncSignal accessAnswered_;
};

}  // namespace nupo::fake
