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
    std::optional<double> averageLogProbability;

    bool operator==(const WhisperSegment&) const = default;
};

// How whisper.cpp's server is asked to decode a push-to-talk clip. OpenAI-style servers only
// get the temperature: the rest are whisper.cpp's own form fields.
struct WhisperDecoding {
    // Encode only as much of the 30 s window as the clip fills (audio_ctx), plus a margin of
    // encoder frames (50 a second): with 64 the decoder looped on some 5 s clips, 256 never did.
    // Off: two to four times faster, but measured here it wrote two to three times as many
    // wrong readings with every model, and large-v3-turbo often nothing at all.
    bool fitAudioContext = false;
    int audioContextMargin = 256;
    int beamSize = 0;  // 0 or 1: greedy
    // Decode again at higher temperatures when the first result looks broken (repetition).
    bool temperatureFallback = true;
    bool noTimestamps = false;
    // Keep the decoder from writing sound tags such as "(音楽)" for noise and breathing.
    bool suppressNonSpeech = true;

    bool operator==(const WhisperDecoding&) const = default;
};

struct WhisperFormField {
    std::string name;
    std::string value;

    bool operator==(const WhisperFormField&) const = default;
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
// Below this mean token log-probability a segment is dropped too: after the temperature
// fallback has retried, such a segment is what the decoder made up on silence, and real speech
// measured here never came out that unsure.
inline constexpr double defaultLogProbabilityThreshold = -1.0;
// The decoder keeps about 224 prompt tokens, the end of a longer prompt winning; Japanese
// takes one to three tokens a character, so this many characters stay inside it.
inline constexpr std::size_t defaultPromptCharacterLimit = 150;

// "http://127.0.0.1:8080" + the API's path; a base that already ends in /v1 is not given a
// second one.
std::string transcriptionUrl(std::string_view baseUrl, WhisperApi api);

// The hints joined as the decoder's prompt ("、" between Japanese ones, ", " otherwise):
// control characters become spaces, blank and repeated hints go, and the first hints are kept
// while the whole stays within `characterLimit` code points (a hint is never cut). For other
// languages than Japanese, hints written in kana or kanji are left out: the decoder cannot
// hear them in English speech and writes them out instead.
std::string buildPrompt(const std::vector<std::string>& hints, std::string_view languageCode,
                        std::size_t characterLimit = defaultPromptCharacterLimit);

// The encoder's 30 s window in frames.
inline constexpr int fullAudioContext = 1500;

// The audio_ctx for a clip of `seconds` with `margin` frames to spare: 0 (the whole window)
// when that fills the window.
int audioContextFor(double seconds, int margin);

// The form fields besides the file, in the order they are sent.
std::vector<WhisperFormField> transcriptionFields(WhisperApi api, const WhisperDecoding& decoding,
                                                  std::string_view model, std::string_view languageCode,
                                                  std::string_view prompt, double clipSeconds);

// A 200 answer: verbose_json segments (those below the log-probability threshold, above the
// no-speech threshold when the server gives no log-probability, or holding only a sound tag
// such as "(音楽)" or a video's closing line such as "ご視聴ありがとうございました" dropped) or
// a plain {"text": …}. Throws WhisperError (notUtf8, invalidResponse, serverError for an
// "error" member).
WhisperTranscript parseTranscriptionResponse(std::string_view body,
                                             double noSpeechThreshold = defaultNoSpeechThreshold,
                                             double logProbabilityThreshold = defaultLogProbabilityThreshold);

// What a non-200 answer means, its body quoted when it is short readable text.
WhisperError errorForStatus(long status, std::string_view body);

}  // namespace whisper

}  // namespace nupo
