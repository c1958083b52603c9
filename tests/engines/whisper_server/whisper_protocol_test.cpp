#include "engines/whisper_server/whisper_protocol.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace nupo {
namespace {

using ::testing::HasSubstr;
using Kind = WhisperError::Kind;

WhisperError parseError(const std::string& body) {
    try {
        whisper::parseTranscriptionResponse(body);
    } catch (const WhisperError& error) {
        return error;
    }
    ADD_FAILURE() << "expected a WhisperError for " << body;
    return WhisperError(Kind::other, "");
}

TEST(WhisperProtocolTest, TranscriptionUrlPerApi) {
    struct Case {
        std::string base;
        WhisperApi api;
        std::string url;
    };
    for (const Case& c : {
             Case{"http://127.0.0.1:8080", WhisperApi::inference, "http://127.0.0.1:8080/inference"},
             Case{"http://127.0.0.1:8080/", WhisperApi::inference, "http://127.0.0.1:8080/inference"},
             Case{"http://127.0.0.1:8080", WhisperApi::openAiTranscriptions,
                  "http://127.0.0.1:8080/v1/audio/transcriptions"},
             Case{"http://localhost:8000/v1/", WhisperApi::openAiTranscriptions,
                  "http://localhost:8000/v1/audio/transcriptions"},
         }) {
        EXPECT_EQ(whisper::transcriptionUrl(c.base, c.api), c.url) << c.base;
    }
}

TEST(WhisperProtocolTest, PromptKeepsTheFirstHintsWithinTheLimit) {
    struct Case {
        std::string name;
        std::vector<std::string> hints;
        std::string language;
        std::size_t limit;
        std::string prompt;
    };
    const std::vector<Case> cases{
        {"japanese separator", {"nupo 2", "ヌポ"}, "ja", 150, "nupo 2、ヌポ"},
        {"english separator", {"nupo 2", "Kubernetes"}, "en", 150, "nupo 2, Kubernetes"},
        {"none", {}, "ja", 150, ""},
        {"blank and repeated go", {" ", "東京", "\t東京\n", ""}, "ja", 150, "東京"},
        {"control characters become spaces", {"a\nb"}, "en", 150, "a b"},
        // 3 + 1 + 3 = 7 characters fit; the third would make 11.
        {"stops at the first that does not fit",
         {"一二三", "四五六", "七八九", "十"},
         "ja",
         8,
         "一二三、四五六"},
        {"exact fit", {"一二三", "四五六"}, "ja", 7, "一二三、四五六"},
        {"a first hint too long leaves nothing", {"とても長いヒントです"}, "ja", 5, ""},
        // English speech never holds these; given as a prompt they get written out.
        {"english leaves out kana and kanji hints",
         {"斎藤", "Kubernetes", "ヌポ", "ﾇﾎﾟ", "渡邊 Lab", "GitLab"},
         "en",
         150,
         "Kubernetes, GitLab"},
        {"japanese keeps every script", {"斎藤", "Kubernetes", "ヌポ"}, "ja", 150, "斎藤、Kubernetes、ヌポ"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(whisper::buildPrompt(c.hints, c.language, c.limit), c.prompt) << c.name;
    }
}

TEST(WhisperProtocolTest, AudioContextCoversTheClipAndItsMargin) {
    struct Case {
        double seconds;
        int margin;
        int context;
    };
    const std::vector<Case> cases{
        {2.0, 64, 164},                  // 50 frames a second
        {2.01, 0, 101},                  // a started frame counts
        {5.0, 128, 378}, {0.0, 64, 64},  // an empty clip still gets its margin
        {-1.0, -5, 0},                   // nonsense is clamped to nothing, which is the whole window
        {28.72, 64, 0},                  // 1436 + 64 fills the window: send nothing
        {29.0, 0, 1450}, {45.0, 64, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(whisper::audioContextFor(c.seconds, c.margin), c.context)
            << c.seconds << " s, margin " << c.margin;
    }
}

TEST(WhisperProtocolTest, FormFieldsPerApiAndDecoding) {
    using Fields = std::vector<WhisperFormField>;
    const Fields common{
        {"language", "ja"}, {"prompt", "nupo"}, {"response_format", "verbose_json"}, {"temperature", "0"}};
    const auto with = [&](Fields extra) {
        Fields all = common;
        all.insert(all.end(), extra.begin(), extra.end());
        return all;
    };
    WhisperDecoding plain;
    plain.fitAudioContext = false;
    plain.suppressNonSpeech = false;
    plain.temperatureFallback = true;
    plain.audioContextMargin = 64;
    struct Case {
        std::string name;
        WhisperApi api;
        WhisperDecoding decoding;
        std::string prompt;
        double seconds;
        Fields fields;
    };
    const auto changed = [&](auto change) {
        WhisperDecoding d = plain;
        change(d);
        return d;
    };
    const std::vector<Case> cases{
        {"nothing beyond the basics", WhisperApi::inference, plain, "nupo", 2.0, common},
        {"no prompt, no prompt field",
         WhisperApi::inference,
         plain,
         "",
         2.0,
         {{"language", "ja"}, {"response_format", "verbose_json"}, {"temperature", "0"}}},
        {"audio context fitted to the clip", WhisperApi::inference,
         changed([](WhisperDecoding& d) { d.fitAudioContext = true; }), "nupo", 3.0,
         with({{"audio_ctx", "214"}})},
        {"a clip filling the window gets the whole context", WhisperApi::inference,
         changed([](WhisperDecoding& d) { d.fitAudioContext = true; }), "nupo", 29.5, common},
        {"no fallback pins the temperature", WhisperApi::inference,
         changed([](WhisperDecoding& d) { d.temperatureFallback = false; }), "nupo", 2.0,
         with({{"temperature_inc", "0"}})},
        {"beam search", WhisperApi::inference, changed([](WhisperDecoding& d) { d.beamSize = 5; }), "nupo",
         2.0, with({{"beam_size", "5"}})},
        {"a beam of one is greedy", WhisperApi::inference,
         changed([](WhisperDecoding& d) { d.beamSize = 1; }), "nupo", 2.0, common},
        {"no timestamps", WhisperApi::inference, changed([](WhisperDecoding& d) { d.noTimestamps = true; }),
         "nupo", 2.0, with({{"no_timestamps", "true"}})},
        {"sound tags suppressed", WhisperApi::inference,
         changed([](WhisperDecoding& d) { d.suppressNonSpeech = true; }), "nupo", 2.0,
         with({{"suppress_nst", "true"}})},
        {"OpenAI-style servers get the model and none of whisper.cpp's own fields",
         WhisperApi::openAiTranscriptions,
         WhisperDecoding{true, 64, 5, false, true, true},
         "nupo",
         2.0,
         {{"model", "whisper-1"},
          {"language", "ja"},
          {"prompt", "nupo"},
          {"response_format", "verbose_json"},
          {"temperature", "0"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(whisper::transcriptionFields(c.api, c.decoding, "whisper-1", "ja", c.prompt, c.seconds),
                  c.fields)
            << c.name;
    }
}

TEST(WhisperProtocolTest, ManyDictionaryTermsStayWithinTheDefaultLimit) {
    std::vector<std::string> hints;
    for (int i = 0; i < 200; ++i) hints.push_back("用語" + std::to_string(i));
    const std::string prompt = whisper::buildPrompt(hints, "ja");
    std::size_t characters = 0;
    for (char c : prompt) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    EXPECT_LE(characters, whisper::defaultPromptCharacterLimit);
    EXPECT_TRUE(prompt.starts_with("用語0、用語1、"));
}

TEST(WhisperProtocolTest, VerboseSegmentsWithLikelySilenceAreDropped) {
    const std::string body =
        R"({"task":"transcribe","language":"japanese","duration":3.0,"text":"今日は晴れ。ご視聴ありがとうございました",
        "segments":[
          {"id":0,"text":"今日は","start":0.0,"end":1.0,"no_speech_prob":0.02},
          {"id":1,"text":"晴れ。","start":1.0,"end":2.0,"no_speech_prob":0.6},
          {"id":2,"text":"ご視聴ありがとうございました","start":2.0,"end":3.0,"no_speech_prob":0.93},
          {"id":3,"text":" 以上","start":3.0,"end":3.5}]})";
    const WhisperTranscript transcript = whisper::parseTranscriptionResponse(body);
    ASSERT_EQ(transcript.segments.size(), 3u);
    EXPECT_EQ(transcript.segments[0], (WhisperSegment{"今日は", 0.0, 1.0, 0.02, std::nullopt}));
    EXPECT_EQ(transcript.segments[1].text, "晴れ。");  // at the threshold it stays
    EXPECT_EQ(transcript.segments[2], (WhisperSegment{" 以上", 3.0, 3.5, std::nullopt, std::nullopt}));
    EXPECT_EQ(transcript.droppedSegments, 1u);
}

TEST(WhisperProtocolTest, SegmentsTheDecoderWasUnsureOfAreDropped) {
    const std::string body =
        R"({"text":"x","segments":[
          {"text":"はい","no_speech_prob":0.01,"avg_logprob":-0.3},
          {"text":"二か","no_speech_prob":0.0,"avg_logprob":-3.4},
          {"text":"境目","no_speech_prob":0.0,"avg_logprob":-1.0},
          {"text":"古いサーバー","no_speech_prob":0.0}]})";
    const WhisperTranscript transcript = whisper::parseTranscriptionResponse(body);
    ASSERT_EQ(transcript.segments.size(), 3u);
    EXPECT_EQ(transcript.segments[0], (WhisperSegment{"はい", 0.0, 0.0, 0.01, -0.3}));
    EXPECT_EQ(transcript.segments[1].text, "境目");          // at the threshold it stays
    EXPECT_EQ(transcript.segments[2].text, "古いサーバー");  // servers that do not say keep all
    EXPECT_EQ(transcript.droppedSegments, 1u);
    EXPECT_EQ(whisper::parseTranscriptionResponse(body, 0.6, -5.0).segments.size(), 4u);
}

TEST(WhisperProtocolTest, ASureDecodeOutweighsALeftOverNoSpeechProbability) {
    const WhisperTranscript transcript = whisper::parseTranscriptionResponse(
        R"({"text":"x","segments":[
          {"text":" Thank you for your quick reply.","no_speech_prob":0.94,"avg_logprob":-0.11},
          {"text":"二か","no_speech_prob":0.94,"avg_logprob":-3.4}]})");
    ASSERT_EQ(transcript.segments.size(), 1u);
    EXPECT_EQ(transcript.segments[0].text, " Thank you for your quick reply.");
    EXPECT_EQ(transcript.droppedSegments, 1u);
}

TEST(WhisperProtocolTest, SegmentsHoldingOnlyASoundTagOrAClosingLineAreDropped) {
    struct Case {
        std::string text;
        bool dropped;
    };
    const std::vector<Case> cases{
        {"(音楽)", true},
        {" 【音楽】", true},
        {"[BLANK_AUDIO]", true},
        {"（拍手）。", true},
        {"♪", true},
        {"*咳*", true},
        {"(音楽) はい", false},  // speech after the tag stays whole
        {"(笑)と言いました", false},
        {"「はい」", false},  // quoted speech is speech
        {"()", true},
        {"(", false},
        {"", false},
        // The closing lines whisper writes over silence and hum, only when they are all.
        {"ご視聴ありがとうございました。", true},
        {" チャンネル登録よろしくお願いします!", true},
        {" Thanks for watching!", true},
        {"本日はご視聴ありがとうございました", false},
    };
    for (const Case& c : cases) {
        const nlohmann::json body{{"text", c.text},
                                  {"segments", {{{"text", c.text}, {"no_speech_prob", 0.0}}}}};
        const WhisperTranscript transcript = whisper::parseTranscriptionResponse(body.dump());
        EXPECT_EQ(transcript.droppedSegments, c.dropped ? 1u : 0u) << c.text;
    }
}

TEST(WhisperProtocolTest, SilenceOnlyGivesNoSegments) {
    const WhisperTranscript transcript = whisper::parseTranscriptionResponse(
        R"({"text":"ご視聴ありがとうございました","segments":[{"text":"ご視聴ありがとうございました","no_speech_prob":0.97}]})");
    EXPECT_TRUE(transcript.segments.empty());
    EXPECT_TRUE(whisper::parseTranscriptionResponse(R"({"text":"","segments":[]})").segments.empty());
}

TEST(WhisperProtocolTest, PlainJsonGivesOneSegment) {
    const std::vector<WhisperSegment> whole{{" Hello there.", 0.0, 0.0, std::nullopt, std::nullopt}};
    EXPECT_EQ(whisper::parseTranscriptionResponse(R"({"text":" Hello there."})").segments, whole);
    EXPECT_EQ(whisper::parseTranscriptionResponse(R"({"text":"はい","segments":null})").segments.size(), 1u);
}

TEST(WhisperProtocolTest, AnswersWeCannotReadAreClearFailures) {
    struct Case {
        std::string body;
        Kind kind;
        std::string says;
    };
    const std::vector<Case> cases{
        {"", Kind::invalidResponse, "空"},
        {"<html>busy</html>", Kind::invalidResponse, "JSON ではありません"},
        {R"({"text": "途中で)", Kind::invalidResponse, "JSON ではありません"},
        {R"(["text"])", Kind::invalidResponse, "オブジェクト"},
        {R"({"segments":"x"})", Kind::invalidResponse, "segments"},
        {R"({"segments":[{"start":0}]})", Kind::invalidResponse, "区間"},
        {R"({"text": 5})", Kind::invalidResponse, "text"},
        {"{\"text\":\"\xFF\xFE\"}", Kind::notUtf8, "UTF-8"},
        {R"({"error":"failed to process audio"})", Kind::serverError, "failed to process audio"},
        {R"({"error":{"message":"model not loaded","type":"server_error"}})", Kind::serverError,
         "model not loaded"},
    };
    for (const Case& c : cases) {
        const WhisperError error = parseError(c.body);
        EXPECT_EQ(error.kind(), c.kind) << c.body;
        EXPECT_THAT(error.what(), HasSubstr(c.says)) << c.body;
        EXPECT_THAT(error.what(), HasSubstr("音声認識サーバー")) << c.body;
    }
}

TEST(WhisperProtocolTest, StatusesBecomeErrorsQuotingShortTextBodies) {
    struct Case {
        long status;
        std::string body;
        Kind kind;
        std::string message;
    };
    const std::vector<Case> cases{
        {400, "Invalid request", Kind::badRequest,
         "音声認識サーバーが要求を受け付けませんでした（400: Invalid request）"},
        {404, "Not Found", Kind::notFound,
         "音声認識サーバーに文字起こしの窓口がありません（404）。URL と API の種類を確認してください"},
        {500, "{\"error\":{\"message\":\"out of memory\"}}", Kind::serverError,
         "音声認識サーバーでエラーが起きました（500: out of memory）"},
        {500, "\xFF\xFF", Kind::serverError, "音声認識サーバーでエラーが起きました（500）"},
        {502, "first line\nsecond line", Kind::serverError,
         "音声認識サーバーでエラーが起きました（502: first line）"},
        {503, "loading model", Kind::loading,
         "音声認識サーバーはまだ準備中です。少し待ってからもう一度お試しください"},
    };
    for (const Case& c : cases) {
        const WhisperError error = whisper::errorForStatus(c.status, c.body);
        EXPECT_EQ(error.kind(), c.kind) << c.status;
        EXPECT_STREQ(error.what(), c.message.c_str());
    }
    // A long body is cut on a character boundary.
    const WhisperError long_ = whisper::errorForStatus(400, std::string(300, 'x') + "あ");
    EXPECT_THAT(long_.what(), HasSubstr(std::string(200, 'x') + "…）"));
}

}  // namespace
}  // namespace nupo
