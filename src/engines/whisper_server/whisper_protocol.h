#pragma once
// The whisper servers' protocol without the transport: where a transcription is posted, the
// prompt made from the dictionary's hints, the answer read back (segments the server marks as
// probably not speech are dropped), and the error an unsuccessful answer stands for.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engines/whisper_server/whisper_error.h"

namespace nupo {

enum class WhisperApi {
    inference,             // whisper.cpp's server: POST /inference
    openAiTranscriptions,  // OpenAI-style servers: POST /v1/audio/transcriptions
};

struct WhisperSegment {
    std::string text;
    double start = 0.0;  // seconds
    double end = 0.0;
    std::optional<double> noSpeechProbability;

    bool operator==(const WhisperSegment&) const = default;
};

struct WhisperTranscript {
    std::vector<WhisperSegment> segments;  // the ones kept, in order
    std::size_t droppedSegments = 0;

    bool operator==(const WhisperTranscript&) const = default;
};

namespace whisper {

// Above this probability of no speech a segment is dropped: on silence the decoder still
// writes a plausible sentence, and the server marks it so.
inline constexpr double defaultNoSpeechThreshold = 0.6;
// The decoder keeps about 224 prompt tokens, the end of a longer prompt winning; Japanese
// takes one to three tokens a character, so this many characters stay inside it.
inline constexpr std::size_t defaultPromptCharacterLimit = 150;

// "http://127.0.0.1:8080" + the API's path; a base that already ends in /v1 is not given a
// second one.
std::string transcriptionUrl(std::string_view baseUrl, WhisperApi api);

// The hints joined as the decoder's prompt ("、" between Japanese ones, ", " otherwise):
// control characters become spaces, blank and repeated hints go, and the first hints are kept
// while the whole stays within `characterLimit` code points (a hint is never cut).
std::string buildPrompt(const std::vector<std::string>& hints, std::string_view languageCode,
                        std::size_t characterLimit = defaultPromptCharacterLimit);

// A 200 answer: verbose_json segments (those above the threshold dropped) or a plain
// {"text": …}. Throws WhisperError (notUtf8, invalidResponse, serverError for an "error"
// member).
WhisperTranscript parseTranscriptionResponse(std::string_view body,
                                             double noSpeechThreshold = defaultNoSpeechThreshold);

// What a non-200 answer means, its body quoted when it is short readable text.
WhisperError errorForStatus(long status, std::string_view body);

}  // namespace whisper

}  // namespace nupo
