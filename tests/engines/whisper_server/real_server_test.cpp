// The whisper client against a real server (label engine): set NUPO_TEST_WHISPER_URL to its
// address, e.g. http://127.0.0.1:8080 for whisper.cpp's whisper-server. Skipped otherwise.
// The small test models hold no trained weights, so these check the protocol, not the words.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/speech/local_speech_transcriber.h"
#include "core/async/manual_executor.h"
#include "core/sound/pcm_wav.h"
#include "core/text/text.h"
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

// With a trained model (the small one or larger): holding the key in a quiet room gives no
// text, and speech comes back as its words.
TEST_F(RealWhisperServerTest, SilenceGivesNoText) {
    const std::vector<std::uint8_t> silence(std::size_t{2} * 16000 * 3, 0);
    const WhisperTranscript transcript =
        WhisperClient().transcribeWav(serverUrl, wavFromPcm(silence, 16000), "ja", "nupo、Kubernetes", {});
    std::string text;
    for (const auto& segment : transcript.segments) text += segment.text;
    EXPECT_EQ(text, "");
}

TEST_F(RealWhisperServerTest, HearsSpokenEnglish) {
    const auto speech = folder.path() / "speech.wav";
    const std::string command =
        "espeak-ng -v en-us -w '" + speech.string() + "' 'Thank you for your quick reply.' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "espeak-ng is not installed";
    const WhisperTranscript transcript = WhisperClient().transcribeFile(
        GstRecordingDecoder(), serverUrl, speech, "en", {}, CancellationToken());
    std::string text;
    for (const auto& segment : transcript.segments) text += segment.text;
    EXPECT_THAT(text::lowercased(text), ::testing::HasSubstr("thank you for your quick reply"));
}

TEST_F(RealWhisperServerTest, TranscribesThroughTheTranscriber) {
    WorkerPool workers;
    ExternalWhisperServer server(serverUrl, WhisperApi::inference);
    WhisperServerRecognizer recognizer(workers, server, std::make_shared<GstRecordingDecoder>());
    LocalSpeechTranscriber transcriber(recognizer);
    ManualExecutor executor;
    // A real model on a busy CPU may take longer than the executor's usual wait for a worker.
    auto handle = spawn(executor, transcriber.transcribe(recording, "ja-JP", {"nupo 2"}));
    executor.runUntil([&] { return handle.done(); }, std::chrono::minutes(2));
    EXPECT_NO_THROW(handle.result());
}

}  // namespace
}  // namespace nupo
