// The transcriber over the whisper recogniser and a loopback server: the whole way from a
// recorded file to the text, its failures and its cancellation.

#include "engines/whisper_server/whisper_server_recognizer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <system_error>

#include "app/speech/local_speech_transcriber.h"
#include "core/async/manual_executor.h"
#include "core/async/spawn.h"
#include "core/pipeline/local_dictation_error.h"
#include "engines/support/loopback_servers.h"
#include "platform/linux/gstreamer/gst_recording_decoder.h"
#include "platform/linux/gstreamer/support/recordings.h"

namespace nupo {
namespace {

using namespace nupo::testing;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

class WhisperServerRecognizerTest : public ::testing::Test {
protected:
    WhisperServerRecognizerTest() {
        recording = folder.path() / "rec.wav";
        writeFile(recording, toneWav(1.0));
    }

    void answer(int status, std::string body, std::string type = "application/json") {
        http.server().Post("/inference", [this, status, body, type](const httplib::Request& request,
                                                                    httplib::Response& response) {
            {
                std::lock_guard lock(mutex);
                for (const auto& [name, file] : request.files) {
                    if (name != "file") fields[name] = file.content;
                }
            }
            response.status = status;
            response.set_content(body, type.c_str());
        });
        http.start();
    }

    std::string transcribe(WhisperServer& server, std::string locale = "ja-JP",
                           std::vector<std::string> terms = {"nupo 2"}) {
        WhisperServerRecognizer recognizer(workers, server, std::make_shared<GstRecordingDecoder>());
        LocalSpeechTranscriber transcriber(recognizer);
        return executor.runUntilComplete(
            transcriber.transcribe(recording, std::move(locale), std::move(terms)));
    }

    TemporaryFolder folder;
    std::filesystem::path recording;
    HttpTestServer http;
    std::mutex mutex;
    std::map<std::string, std::string> fields;
    ManualExecutor executor;
    WorkerPool workers;
};

TEST_F(WhisperServerRecognizerTest, TheKeptSegmentsMakeTheTranscript) {
    answer(
        200,
        R"({"text":"x","segments":[{"text":"今日は","no_speech_prob":0.0},{"text":"晴れ","no_speech_prob":0.1},
                     {"text":"ご視聴ありがとうございました","no_speech_prob":0.9}]})");
    ExternalWhisperServer server(http.url(), WhisperApi::inference);
    EXPECT_EQ(transcribe(server, "ja-JP", {"nupo 2", "ヌポ"}), "今日は晴れ");
    EXPECT_EQ(fields["language"], "ja");
    EXPECT_EQ(fields["prompt"], "nupo 2、ヌポ");
}

TEST_F(WhisperServerRecognizerTest, SilenceGivesAnEmptyTranscriptNotASentence) {
    answer(
        200,
        R"({"text":"ご視聴ありがとうございました","segments":[{"text":"ご視聴ありがとうございました","no_speech_prob":0.98}]})");
    ExternalWhisperServer server(http.url(), WhisperApi::inference);
    EXPECT_EQ(transcribe(server, "en-US"), "");
    EXPECT_EQ(fields["language"], "en");
}

TEST_F(WhisperServerRecognizerTest, ServerFailuresBecomeRecognitionFailuresWithTheirSentence) {
    answer(400, "Invalid request", "text/plain");
    ExternalWhisperServer server(http.url(), WhisperApi::inference);
    try {
        transcribe(server);
        FAIL() << "expected an error";
    } catch (const LocalDictationError& error) {
        EXPECT_EQ(error, LocalDictationError::speechRecognitionFailed(
                             "音声認識サーバーが要求を受け付けませんでした（400: Invalid request）"));
    }
}

TEST_F(WhisperServerRecognizerTest, AnAddressOffThisPcIsARecognitionFailure) {
    ExternalWhisperServer server("http://192.0.2.7:8080", WhisperApi::inference);
    try {
        transcribe(server);
        FAIL() << "expected an error";
    } catch (const LocalDictationError& error) {
        EXPECT_TRUE(error.is<LocalDictationError::SpeechRecognitionFailed>());
        EXPECT_THAT(error.message(), HasSubstr("この PC の外"));
    }
}

TEST_F(WhisperServerRecognizerTest, AMissingRecordingFailsAsItComes) {
    ExternalWhisperServer server(http.url(), WhisperApi::inference);
    recording = folder.path() / "gone.m4a";
    EXPECT_THROW(transcribe(server), std::system_error);
}

TEST_F(WhisperServerRecognizerTest, TheUsersOwnServerCountsAsHavingBothLanguages) {
    ExternalWhisperServer server(http.url(), WhisperApi::inference);
    WhisperServerRecognizer recognizer(workers, server, std::make_shared<GstRecordingDecoder>());
    LocalSpeechTranscriber transcriber(recognizer);
    EXPECT_EQ(executor.runUntilComplete(transcriber.checkModelStatus()),
              (SpeechModelStatus{true, true, true, true}));
}

TEST_F(WhisperServerRecognizerTest, CancellingTheDictationClosesTheConnection) {
    RawTestServer raw(RawBehaviour::neverAnswer);
    ExternalWhisperServer server(raw.url(), WhisperApi::inference);
    WhisperServerRecognizer recognizer(workers, server, std::make_shared<GstRecordingDecoder>());
    LocalSpeechTranscriber transcriber(recognizer);
    auto handle = spawn(executor, transcriber.transcribe(recording, "ja-JP", {}));
    executor.runUntilIdle();
    ASSERT_TRUE(raw.waitForRequest(10s));
    handle.cancel();
    executor.runUntil([&] { return handle.done(); });
    EXPECT_THROW(handle.result(), CancellationError);
    EXPECT_TRUE(raw.waitForClientClose(10s));
}

TEST_F(WhisperServerRecognizerTest, TheTimeLimitAbortsARequestTheServerNeverAnswers) {
    RawTestServer raw(RawBehaviour::neverAnswer);
    ExternalWhisperServer server(raw.url(), WhisperApi::inference);
    WhisperServerRecognizer recognizer(workers, server, std::make_shared<GstRecordingDecoder>());
    LocalSpeechTranscriber transcriber(recognizer);
    auto handle = spawn(executor, transcriber.transcribe(recording, "ja-JP", {}));
    executor.runUntilIdle();
    ASSERT_TRUE(raw.waitForRequest(10s));
    executor.advance(LocalSpeechTranscriber::recognitionTimeLimit);
    executor.runUntil([&] { return handle.done(); });
    try {
        handle.result();
        FAIL() << "expected a time-out";
    } catch (const LocalDictationError& error) {
        EXPECT_EQ(error, LocalDictationError::timedOut("文字起こしが時間内に完了しませんでした"));
    }
    EXPECT_TRUE(raw.waitForClientClose(10s));
}

}  // namespace
}  // namespace nupo
