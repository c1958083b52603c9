#include "engines/whisper_server/whisper_protocol.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "core/text/text.h"

namespace nupo::whisper {

namespace {

using Kind = WhisperError::Kind;

std::size_t codePoints(std::string_view s) {
    return static_cast<std::size_t>(std::count_if(
        s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string cleanedHint(std::string_view hint) {
    std::string out;
    out.reserve(hint.size());
    for (char c : hint) {
        const auto u = static_cast<unsigned char>(c);
        out.push_back(u < 0x20 || u == 0x7F ? ' ' : c);
    }
    const auto first = out.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    const auto last = out.find_last_not_of(' ');
    return out.substr(first, last - first + 1);
}

bool hasJapaneseScript(std::string_view text) {
    for (char32_t c : text::toScalars(text)) {
        if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
            (c >= 0xFF66 && c <= 0xFF9F)) {
            return true;
        }
    }
    return false;
}

// "(音楽)", "【拍手】", "[BLANK_AUDIO]", "♪": what the decoder writes for sounds that are not
// speech. A dictated segment is never only that.
bool isSoundTag(std::string_view segmentText) {
    std::u32string t = text::toScalars(segmentText);
    const auto edge = [](char32_t c) {
        return c == U' ' || c == U'\u3000' || c == U'、' || c == U'。' || c == U'.';
    };
    while (!t.empty() && edge(t.front())) t.erase(t.begin());
    while (!t.empty() && edge(t.back())) t.pop_back();
    if (t.empty()) return false;
    static const std::u32string opening = U"(（[［【♪*", closing = U")）]］】♪*";
    const auto open = opening.find(t.front());
    if (open == std::u32string::npos || t.back() != closing[open]) return false;
    return t.size() >= 2 || t.front() == U'♪';
}

// The closing lines of the videos whisper learnt from, which it writes, confidently, over
// silence, hum and breathing. Only a segment that is nothing else goes.
bool isStockPhrase(std::string_view segmentText) {
    static const std::vector<std::u32string> phrases{U"ご視聴ありがとうございました",
                                                     U"チャンネル登録よろしくお願いします", U"字幕作成",
                                                     U"thankyouforwatching", U"thanksforwatching"};
    std::u32string letters;
    for (char32_t c : text::toScalars(segmentText)) {
        if (c == U' ' || c == U'\u3000' || c == U'、' || c == U'。' || c == U'!' || c == U'！' || c == U'.' ||
            c == U',' || c == U'?') {
            continue;
        }
        letters.push_back(c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c);
    }
    return std::find(phrases.begin(), phrases.end(), letters) != phrases.end();
}

// At most `limit` bytes of the first line, cut on a character boundary; empty when the body
// is not text.
std::string quotedDetail(std::string_view body, std::size_t limit = 200) {
    if (text::firstInvalidUtf8Offset(body)) return std::string();
    // A JSON error answer says it in its message.
    auto json = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (json.is_object() && json.contains("error")) {
        const auto& error = json["error"];
        if (error.is_string()) return quotedDetail(error.get<std::string>(), limit);
        if (error.is_object() && error.contains("message") && error["message"].is_string()) {
            return quotedDetail(error["message"].get<std::string>(), limit);
        }
    }
    std::string_view line = body.substr(0, body.find_first_of("\r\n"));
    std::string detail = cleanedHint(line);
    if (detail.size() > limit) {
        std::size_t cut = limit;
        while (cut > 0 && (static_cast<unsigned char>(detail[cut]) & 0xC0) == 0x80) --cut;
        detail = detail.substr(0, cut) + "…";
    }
    return detail;
}

std::string withDetail(std::string text, const std::string& detail) {
    if (!detail.empty()) text += ": " + detail;
    return text;
}

[[noreturn]] void invalid(const std::string& why) {
    throw WhisperError(Kind::invalidResponse, "音声認識サーバーの応答を読み取れませんでした（" + why + "）");
}

}  // namespace

std::string transcriptionUrl(std::string_view baseUrl, WhisperApi api) {
    std::string base(baseUrl);
    while (!base.empty() && base.back() == '/') base.pop_back();
    if (api == WhisperApi::inference) return base + "/inference";
    if (base.ends_with("/v1")) return base + "/audio/transcriptions";
    return base + "/v1/audio/transcriptions";
}

std::string buildPrompt(const std::vector<std::string>& hints, std::string_view languageCode,
                        std::size_t characterLimit) {
    const bool japanese = languageCode == "ja";
    const std::string_view separator = japanese ? "、" : ", ";
    std::vector<std::string> kept;
    std::string prompt;
    std::size_t length = 0;
    for (const auto& raw : hints) {
        std::string hint = cleanedHint(raw);
        if (hint.empty() || std::find(kept.begin(), kept.end(), hint) != kept.end()) continue;
        if (!japanese && hasJapaneseScript(hint)) continue;
        const std::size_t added = codePoints(hint) + (kept.empty() ? 0 : codePoints(separator));
        if (length + added > characterLimit) break;
        if (!kept.empty()) prompt += separator;
        prompt += hint;
        length += added;
        kept.push_back(std::move(hint));
    }
    return prompt;
}

int audioContextFor(double seconds, int margin) {
    const double frames = std::ceil(std::max(seconds, 0.0) * fullAudioContext / 30.0) + std::max(margin, 0);
    return frames >= fullAudioContext ? 0 : static_cast<int>(frames);
}

std::vector<WhisperFormField> transcriptionFields(WhisperApi api, const WhisperDecoding& decoding,
                                                  std::string_view model, std::string_view languageCode,
                                                  std::string_view prompt, double clipSeconds) {
    std::vector<WhisperFormField> fields;
    const auto add = [&](std::string_view name, std::string value) {
        fields.push_back({std::string(name), std::move(value)});
    };
    if (api == WhisperApi::openAiTranscriptions) add("model", std::string(model));
    add("language", std::string(languageCode));
    if (!prompt.empty()) add("prompt", std::string(prompt));
    add("response_format", "verbose_json");
    add("temperature", "0");
    if (api != WhisperApi::inference) return fields;
    if (!decoding.temperatureFallback) add("temperature_inc", "0");
    if (decoding.beamSize > 1) add("beam_size", std::to_string(decoding.beamSize));
    if (decoding.fitAudioContext) {
        if (const int context = audioContextFor(clipSeconds, decoding.audioContextMargin); context > 0)
            add("audio_ctx", std::to_string(context));
    }
    if (decoding.noTimestamps) add("no_timestamps", "true");
    if (decoding.suppressNonSpeech) add("suppress_nst", "true");
    return fields;
}

WhisperTranscript parseTranscriptionResponse(std::string_view body, double noSpeechThreshold,
                                             double logProbabilityThreshold) {
    if (text::firstInvalidUtf8Offset(body)) {
        throw WhisperError(Kind::notUtf8, "音声認識サーバーの応答が UTF-8 ではありません");
    }
    auto json = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (json.is_discarded()) invalid(body.empty() ? "応答が空です" : "JSON ではありません");
    if (!json.is_object()) invalid("JSON のオブジェクトではありません");
    if (json.contains("error")) {
        throw WhisperError(Kind::serverError,
                           withDetail("音声認識サーバーでエラーが起きました", quotedDetail(body)));
    }

    WhisperTranscript transcript;
    if (json.contains("segments") && !json["segments"].is_null()) {
        const auto& segments = json["segments"];
        if (!segments.is_array()) invalid("segments が配列ではありません");
        for (const auto& item : segments) {
            if (!item.is_object() || !item.contains("text") || !item["text"].is_string()) {
                invalid("文字のない区間があります");
            }
            WhisperSegment segment;
            segment.text = item["text"].get<std::string>();
            if (item.contains("start") && item["start"].is_number())
                segment.start = item["start"].get<double>();
            if (item.contains("end") && item["end"].is_number()) segment.end = item["end"].get<double>();
            if (item.contains("no_speech_prob") && item["no_speech_prob"].is_number()) {
                segment.noSpeechProbability = item["no_speech_prob"].get<double>();
            }
            if (item.contains("avg_logprob") && item["avg_logprob"].is_number()) {
                segment.averageLogProbability = item["avg_logprob"].get<double>();
            }
            // whisper.cpp's no-speech probability can be left over from the request before
            // (0.94 on clear speech after a silent clip): where the server also says how sure
            // the decoder was, that decides.
            const bool unsure =
                segment.averageLogProbability && *segment.averageLogProbability < logProbabilityThreshold;
            const bool noSpeech = segment.noSpeechProbability &&
                                  *segment.noSpeechProbability > noSpeechThreshold &&
                                  !segment.averageLogProbability;
            if (noSpeech || unsure || isSoundTag(segment.text) || isStockPhrase(segment.text)) {
                ++transcript.droppedSegments;
                continue;
            }
            transcript.segments.push_back(std::move(segment));
        }
        return transcript;
    }
    if (!json.contains("text") || !json["text"].is_string()) invalid("text がありません");
    WhisperSegment whole;
    whole.text = json["text"].get<std::string>();
    transcript.segments.push_back(std::move(whole));
    return transcript;
}

WhisperError errorForStatus(long status, std::string_view body) {
    const std::string detail = quotedDetail(body);
    const std::string code = std::to_string(status);
    switch (status) {
        case 400:
            return WhisperError(Kind::badRequest, "音声認識サーバーが要求を受け付けませんでした（" +
                                                      withDetail(code, detail) + "）");
        case 404:
            return WhisperError(
                Kind::notFound,
                "音声認識サーバーに文字起こしの窓口がありません（404）。URL と API の種類を確認してください");
        case 503:
            return WhisperError(Kind::loading,
                                "音声認識サーバーはまだ準備中です。少し待ってからもう一度お試しください");
        default:
            return WhisperError(Kind::serverError,
                                "音声認識サーバーでエラーが起きました（" + withDetail(code, detail) + "）");
    }
}

}  // namespace nupo::whisper
