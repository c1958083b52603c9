#include "engines/whisper_server/whisper_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engines/support/loopback_servers.h"
#include "engines/whisper_server/whisper_error.h"
#include "platform/linux/gstreamer/gst_recording_decoder.h"
#include "platform/linux/gstreamer/support/recordings.h"

namespace nupo {
namespace {

using namespace nupo::testing;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Kind = WhisperError::Kind;

constexpr const char* verboseAnswer =
    R"({"task":"transcribe","language":"ja","duration":1.0,"text":"今日は晴れです",
  "segments":[{"id":0,"text":"今日は","start":0.0,"end":0.5,"no_speech_prob":0.01},
              {"id":1,"text":"晴れです","start":0.5,"end":1.0,"no_speech_prob":0.05}]})";

// What the loopback server saw of one request.
struct SeenRequest {
    std::string path;
    std::map<std::string, std::string> fields;
    std::string fileName;
    std::string fileType;
    std::string file;
    std::string expect;
};

class WhisperClientTest : public ::testing::Test {
protected:
    WhisperClientTest() {
        recording = folder.path() / "rec.wav";
        writeFile(recording, toneWav(1.0));
        options.connectTimeout = 2s;
        options.requestTimeout = 5s;
    }

    // Answers every transcription POST with `status`, `body`; the recording is read as the
    // whisper servers read it.
    void answer(int status, std::string body, std::string type = "application/json") {
        const auto handler = [this, status, body, type](const httplib::Request& request,
                                                        httplib::Response& response) {
            SeenRequest seen;
            seen.path = request.path;
            for (const auto& [name, file] : request.files) {
                if (name == "file") {
                    seen.fileName = file.filename;
                    seen.fileType = file.content_type;
                    seen.file = file.content;
                } else {
                    seen.fields[name] = file.content;
                }
            }
            seen.expect = request.get_header_value("Expect");
            {
                std::lock_guard lock(mutex);
                requests.push_back(std::move(seen));
            }
            response.status = status;
            response.set_content(body, type.c_str());
        };
        http.server().Post("/inference", handler);
        http.server().Post("/v1/audio/transcriptions", handler);
        http.start();
    }

    WhisperTranscript transcribe(const std::string& url, std::vector<std::string> hints = {"nupo 2", "ヌポ"},
                                 std::string language = "ja") {
        WhisperClient client(options);
        return client.transcribeFile(decoder, url, recording, language, hints, CancellationToken());
    }

    WhisperError failureOf(const std::string& url) {
        try {
            transcribe(url);
        } catch (const WhisperError& error) {
            return error;
        }
        ADD_FAILURE() << "expected a WhisperError";
        return WhisperError(Kind::other, "");
    }

    GstRecordingDecoder decoder;
    TemporaryFolder folder;
    std::filesystem::path recording;
    WhisperClientOptions options;
    HttpTestServer http;
    std::mutex mutex;
    std::vector<SeenRequest> requests;
};

// ---- Requests ----------------------------------------------------------------------------

TEST_F(WhisperClientTest, PostsTheDecodedRecordingWithTheFormFields) {
    answer(200, verboseAnswer);
    const WhisperTranscript transcript = transcribe(http.url());
    ASSERT_EQ(transcript.segments.size(), 2u);
    EXPECT_EQ(transcript.segments[0].text + transcript.segments[1].text, "今日は晴れです");

    ASSERT_EQ(requests.size(), 1u);
    const SeenRequest& seen = requests[0];
    EXPECT_EQ(seen.path, "/inference");
    EXPECT_EQ(seen.fields, (std::map<std::string, std::string>{{"language", "ja"},
                                                               {"prompt", "nupo 2、ヌポ"},
                                                               {"response_format", "verbose_json"},
                                                               {"temperature", "0"},
                                                               {"suppress_nst", "true"}}));
    EXPECT_EQ(seen.fileName, "recording.wav");
    EXPECT_EQ(seen.fileType, "audio/wav");
    const WavFacts facts = wavFacts(seen.file);
    EXPECT_EQ(facts.rate, 16000u);
    EXPECT_EQ(facts.channels, 1u);
    EXPECT_NEAR(static_cast<double>(facts.samples), 16000, 50);
}

TEST_F(WhisperClientTest, TheOpenAiStyleEndpointAlsoGetsTheModel) {
    answer(200, R"({"text":" Hello."})");
    options.api = WhisperApi::openAiTranscriptions;
    options.model = "Systran/faster-whisper-small";
    const WhisperTranscript transcript = transcribe(http.url() + "/v1", {}, "en");
    ASSERT_EQ(transcript.segments.size(), 1u);
    EXPECT_EQ(transcript.segments[0].text, " Hello.");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/v1/audio/transcriptions");
    EXPECT_EQ(requests[0].fields,
              (std::map<std::string, std::string>{{"model", "Systran/faster-whisper-small"},
                                                  {"language", "en"},
                                                  {"response_format", "verbose_json"},
                                                  {"temperature", "0"}}));
}

TEST_F(WhisperClientTest, TheRecordersM4aIsSentAsWav) {
    answer(200, R"({"text":"はい"})");
    recording = folder.path() / "rec.m4a";
    if (!makeM4a(recording, 2.0)) GTEST_SKIP() << "no AAC encoder or MP4 muxer here";
    transcribe(http.url());
    ASSERT_EQ(requests.size(), 1u);
    const WavFacts facts = wavFacts(requests[0].file);
    EXPECT_EQ(facts.rate, 16000u);
    EXPECT_NEAR(static_cast<double>(facts.samples), 32000, 1600);
}

TEST_F(WhisperClientTest, UploadsOverOneMegabyteWaitForTheServersGoAhead) {
    answer(200, R"({"text":"長い録音"})");
    writeFile(recording, toneWav(40.0, 16000, 1));  // 1.28 MB as WAV
    EXPECT_EQ(transcribe(http.url()).segments.at(0).text, "長い録音");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_GT(requests[0].file.size(), 1'000'000u);
    EXPECT_EQ(requests[0].expect, "100-continue");
}

TEST_F(WhisperClientTest, SilenceMarkedByTheServerGivesNoSegments) {
    answer(200, R"({"text":"ご視聴ありがとうございました","segments":[
        {"text":"ご視聴ありがとうございました","start":0.0,"end":1.0,"no_speech_prob":0.95}]})");
    EXPECT_THAT(transcribe(http.url()).segments, IsEmpty());
}

TEST_F(WhisperClientTest, NothingFromAFittedContextIsAskedAgainOverTheWholeWindow) {
    answer(200, R"({"text":"","segments":[]})");
    options.decoding.fitAudioContext = true;
    EXPECT_THAT(transcribe(http.url()).segments, IsEmpty());
    ASSERT_EQ(requests.size(), 2u);
    // A 1 s clip: 50 encoder frames and the margin.
    EXPECT_EQ(requests[0].fields["audio_ctx"], std::to_string(50 + options.decoding.audioContextMargin));
    EXPECT_EQ(requests[1].fields.count("audio_ctx"), 0u);
    EXPECT_EQ(requests[1].file, requests[0].file);

    // Without a fitted context there is nothing to ask again.
    requests.clear();
    options.decoding.fitAudioContext = false;
    transcribe(http.url());
    EXPECT_EQ(requests.size(), 1u);
}

TEST_F(WhisperClientTest, AFittedAnswerWhoseSegmentsWereAllDroppedIsNotAskedAgain) {
    answer(200, R"({"text":"二か","segments":[{"text":"二か","no_speech_prob":0.0,"avg_logprob":-3.4}]})");
    options.decoding.fitAudioContext = true;
    EXPECT_THAT(transcribe(http.url()).segments, IsEmpty());
    EXPECT_EQ(requests.size(), 1u);
}

// ---- Failures ----------------------------------------------------------------------------

TEST_F(WhisperClientTest, UnsuccessfulAnswersAreClearFailures) {
    struct Case {
        int status;
        std::string body;
        std::string type;
        Kind kind;
        std::string says;
    };
    const std::vector<Case> cases{
        {400, "Invalid request", "text/plain", Kind::badRequest, "（400: Invalid request）"},
        {404, "Not Found", "text/plain", Kind::notFound, "404"},
        {500, "{\"error\":{\"message\":\"failed to load\"}}", "application/json", Kind::serverError,
         "500: failed to load"},
        {503, "{\"error\":\"Loading model\"}", "application/json", Kind::loading, "準備中"},
        {200, "<html>hello</html>", "text/html", Kind::invalidResponse, "JSON ではありません"},
        {200, R"({"text":"途中で)", "application/json", Kind::invalidResponse, "JSON ではありません"},
        {200, "{\"text\":\"\x82\xA0\"}", "application/json", Kind::notUtf8, "UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        HttpTestServer server;
        server.server().Post("/inference", [&](const httplib::Request&, httplib::Response& response) {
            response.status = c.status;
            response.set_content(c.body, c.type.c_str());
        });
        server.start();
        const WhisperError error = failureOf(server.url());
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_THAT(error.what(), HasSubstr(c.says));
    }
}

TEST_F(WhisperClientTest, AnAnswerOverTheLimitIsRefused) {
    options.maxResponseBytes = 1024;
    answer(200, R"({"text":")" + std::string(4096, 'a') + R"("})");
    EXPECT_EQ(failureOf(http.url()).kind(), Kind::responseTooLarge);
}

TEST_F(WhisperClientTest, ServersThatMisbehaveFailWithinTheTimeout) {
    struct Case {
        RawBehaviour behaviour;
        Kind kind;
    };
    options.requestTimeout = 400ms;
    for (const Case& c :
         {Case{RawBehaviour::neverAnswer, Kind::timedOut}, Case{RawBehaviour::endlessBody, Kind::timedOut},
          Case{RawBehaviour::cutShort, Kind::connectionLost}}) {
        SCOPED_TRACE(static_cast<int>(c.behaviour));
        RawTestServer server(c.behaviour);
        const WhisperError error = failureOf(server.url());
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_THAT(error.what(), HasSubstr("音声認識サーバー"));
    }
}

TEST_F(WhisperClientTest, NobodyListeningIsAConnectionFailureNamingTheAddress) {
    const ClosedPort closed;
    const std::string url = closed.url();
    const WhisperError error = failureOf(url);
    EXPECT_EQ(error.kind(), Kind::connectionFailed);
    EXPECT_THAT(error.what(), HasSubstr(url));
}

TEST_F(WhisperClientTest, ARecordingThatCannotBeDecodedIsNeverSent) {
    answer(200, verboseAnswer);
    writeFile(recording, {'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o'});
    EXPECT_EQ(failureOf(http.url()).kind(), Kind::audioUnreadable);
    EXPECT_THAT(requests, IsEmpty());
}

// ---- Cancellation ------------------------------------------------------------------------

TEST_F(WhisperClientTest, CancellingAbortsTheTransferAndClosesTheConnection) {
    RawTestServer server(RawBehaviour::neverAnswer);
    options.requestTimeout = 60s;
    CancellationSource cancel;
    bool cancelled = false;
    std::thread request([&] {
        try {
            WhisperClient(options).transcribeFile(decoder, server.url(), recording, "ja", {}, cancel.token());
        } catch (const CancellationError&) {
            cancelled = true;
        }
    });
    ASSERT_TRUE(server.waitForRequest(10s));
    cancel.cancel();
    // Long before the 60 s timeout: the request ends as a cancellation and the server sees
    // the connection go.
    EXPECT_TRUE(server.waitForClientClose(10s));
    request.join();
    EXPECT_TRUE(cancelled);
}

// ---- Addresses ---------------------------------------------------------------------------

TEST_F(WhisperClientTest, OnlyThisPcsAddressesUnlessOthersAreAllowed) {
    struct Case {
        std::string url;
        bool allowOthers;
        std::optional<Kind> kind;
    };
    const std::vector<Case> cases{
        {"http://127.0.0.1:8080", false, std::nullopt},
        {"http://localhost:8080/", false, std::nullopt},
        {"http://[::1]:8080", false, std::nullopt},
        {"https://127.0.0.2", false, std::nullopt},
        // IPv4-mapped forms of 127.0.0.1, as the settings window accepts them.
        {"http://[::ffff:127.0.0.1]:8080", false, std::nullopt},
        {"http://[::ffff:7f00:1]", false, std::nullopt},
        {"http://[::ffff:10.0.0.1]", false, Kind::notLoopback},
        // Read by some resolvers as this PC, by others not: refused, as in the settings.
        {"http://localhost.:8080", false, Kind::notLoopback},
        {"http://192.168.1.20:8080", false, Kind::notLoopback},
        {"http://whisper.example.com", false, Kind::notLoopback},
        {"http://127.0.0.1.example.com", false, Kind::notLoopback},
        {"http://192.168.1.20:8080", true, std::nullopt},
        {"ftp://127.0.0.1/", false, Kind::invalidUrl},
        {"file:///etc/passwd", true, Kind::invalidUrl},
        {"127.0.0.1:8080", false, Kind::invalidUrl},
        {"", false, Kind::invalidUrl},
        {"http://user:secret@127.0.0.1:8080", true, Kind::invalidUrl},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        try {
            WhisperClient::checkServerUrl(c.url, c.allowOthers);
            EXPECT_FALSE(c.kind.has_value());
        } catch (const WhisperError& error) {
            EXPECT_EQ(std::optional<Kind>(error.kind()), c.kind);
        }
    }
}

TEST_F(WhisperClientTest, ARefusedAddressIsNeverContacted) {
    answer(200, verboseAnswer);
    // The test server's own port, but named so that it leaves this PC.
    const std::string url = "http://192.0.2.1:" + http.url().substr(http.url().rfind(':') + 1);
    EXPECT_EQ(failureOf(url).kind(), Kind::notLoopback);
    EXPECT_THAT(requests, IsEmpty());
}

}  // namespace
}  // namespace nupo
