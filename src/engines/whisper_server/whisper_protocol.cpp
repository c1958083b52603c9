#include "engines/whisper_server/whisper_protocol.h"

#include <algorithm>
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
    const std::string_view separator = languageCode == "ja" ? "、" : ", ";
    std::vector<std::string> kept;
    std::string prompt;
    std::size_t length = 0;
    for (const auto& raw : hints) {
        std::string hint = cleanedHint(raw);
        if (hint.empty() || std::find(kept.begin(), kept.end(), hint) != kept.end()) continue;
        const std::size_t added = codePoints(hint) + (kept.empty() ? 0 : codePoints(separator));
        if (length + added > characterLimit) break;
        if (!kept.empty()) prompt += separator;
        prompt += hint;
        length += added;
        kept.push_back(std::move(hint));
    }
    return prompt;
}

WhisperTranscript parseTranscriptionResponse(std::string_view body, double noSpeechThreshold) {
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
            if (segment.noSpeechProbability && *segment.noSpeechProbability > noSpeechThreshold) {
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
