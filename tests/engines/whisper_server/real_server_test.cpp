// The whisper client against a real server (label engine): set NUPO_TEST_WHISPER_URL to its
// address, e.g. http://127.0.0.1:8080 for whisper.cpp's whisper-server. Skipped otherwise.
// The small test models hold no trained weights, so these check the protocol, not the words.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/speech/local_speech_transcriber.h"
#include "core/async/manual_executor.h"
#include "engines/whisper_server/whisper_client.h"
#include "engines/whisper_server/whisper_server_recognizer.h"
#include "platform/linux/gstreamer/gst_recording_decoder.h"
#include "platform/linux/gstreamer/support/recordings.h"

namespace nupo {
namespace {

using namespace nupo::testing;
using namespace std::chrono_literals;

class RealWhisperServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* url = std::getenv("NUPO_TEST_WHISPER_URL");
        if (!url || !*url) GTEST_SKIP() << "NUPO_TEST_WHISPER_URL names no server";
        serverUrl = url;
        recording = folder.path() / "tone.wav";
        writeFile(recording, toneWav(2.0));
    }

    std::string serverUrl;
    TemporaryFolder folder;
    std::filesystem::path recording;
};

TEST_F(RealWhisperServerTest, AnswersATranscriptionInTheExpectedShape) {
    WhisperClient client;
    const WhisperTranscript transcript = client.transcribeFile(GstRecordingDecoder(), serverUrl, recording,
                                                               "ja", {"nupo 2", "ヌポ"}, CancellationToken());
    for (const auto& segment : transcript.segments) EXPECT_LE(segment.start, segment.end);
}

TEST_F(RealWhisperServerTest, ServesBothLanguages) {
    WhisperClient client;
    EXPECT_NO_THROW(client.transcribeFile(GstRecordingDecoder(), serverUrl, recording, "en", {"Kubernetes"},
                                          CancellationToken()));
}

TEST_F(RealWhisperServerTest, CancellingEndsTheRequest) {
    writeFile(recording, toneWav(30.0, 16000, 1));
    CancellationSource cancel;
    bool ended = false;
    std::thread request([&] {
        try {
            WhisperClient().transcribeFile(GstRecordingDecoder(), serverUrl, recording, "ja", {},
                                           cancel.token());
        } catch (const CancellationError&) {
        }
        ended = true;
    });
    std::this_thread::sleep_for(200ms);
    cancel.cancel();
    request.join();
    EXPECT_TRUE(ended);
}

TEST_F(RealWhisperServerTest, TranscribesThroughTheTranscriber) {
    WorkerPool workers;
    ExternalWhisperServer server(serverUrl, WhisperApi::inference);
    WhisperServerRecognizer recognizer(workers, server, std::make_shared<GstRecordingDecoder>());
    LocalSpeechTranscriber transcriber(recognizer);
    ManualExecutor executor;
    EXPECT_NO_THROW(executor.runUntilComplete(transcriber.transcribe(recording, "ja-JP", {"nupo 2"})));
}

}  // namespace
}  // namespace nupo
