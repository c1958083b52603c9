#pragma once
// A stand-in for whisper.cpp's whisper-server on 127.0.0.1, as the end-to-end tests need it:
// POST /inference with the server's multipart form, answered in its verbose_json shape. It
// checks that what arrived is a real recording (a `file` part holding a 16-bit PCM WAV at
// 16 kHz mono of a believable length with sound in it) and keeps what it saw for the test; a
// form it cannot take is answered 400 "Invalid request" as the real server does. An answer can
// be held back until the test lets it go, so the test sees the transcribing phase.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace nupo::e2e {

// What one request brought.
struct ReceivedRecording {
    // Empty when the recording is believable; otherwise what is wrong with it.
    std::string problem;
    std::size_t fileBytes = 0;
    std::string fileName;
    int sampleRate = 0;
    int channels = 0;
    int bitsPerSample = 0;
    double seconds = 0.0;
    // Loudest 50 ms window, dBFS.
    double peakLevel = -160.0;
    std::string language;
    std::string prompt;
    std::string responseFormat;
    std::string temperature;
};

// The reply to the next requests.
struct StandInReply {
    int status = 200;
    std::string text;
    std::string errorBody;  // the plain-text body of a non-200 answer
};

class WhisperStandIn {
public:
    // Listens on 127.0.0.1 at a free port. Throws std::runtime_error when it cannot.
    WhisperStandIn();
    WhisperStandIn(const WhisperStandIn&) = delete;
    WhisperStandIn& operator=(const WhisperStandIn&) = delete;
    ~WhisperStandIn();

    std::string baseUrl() const;

    void setReply(StandInReply reply);
    // While held, an answer waits (up to 20 s) until release().
    void hold();
    void release();

    std::vector<ReceivedRecording> received() const;
    // Waits until `count` requests have arrived.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds limit) const;

    // Checks a WAV file's bytes; the problem, or empty.
    static ReceivedRecording inspectWav(const std::string& bytes);

private:
    struct State;
    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace nupo::e2e
