#pragma once
// The speech recogniser as the transcriber sees it, in the words of the engines we run: the
// languages it can recognise, whether each language's model is installed, installing one with
// progress, and the transcription of a recorded file with hints, which yields its results as
// an asynchronous sequence and can be cancelled. Engines implement it; the logic around it
// (time limits, error mapping, result assembly) is LocalSpeechTranscriber's.
//
// Every operation is called on the main executor. Operations returning a Task may suspend
// while the engine works elsewhere (blocking work goes to a worker with runOnWorker); a
// cancelled caller must see CancellationError from them promptly, and nextResult() above all,
// since the 45 s limit relies on it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/task.h"

namespace nupo {

// A recognition language as the engine names it: a lowercase ISO 639-1 code ("ja", "en").
struct SpeechLanguage {
    std::string code;

    bool operator==(const SpeechLanguage&) const = default;
};

enum class SpeechModelState { notInstalled, installing, installed };

struct SpeechModelInstallProgress {
    std::uint64_t receivedBytes = 0;
    std::uint64_t totalBytes = 0;  // 0 while unknown

    // 0 to 1.
    double fraction() const noexcept {
        if (totalBytes == 0) return 0.0;
        return receivedBytes >= totalBytes
                   ? 1.0
                   : static_cast<double>(receivedBytes) / static_cast<double>(totalBytes);
    }

    bool operator==(const SpeechModelInstallProgress&) const = default;
};

using SpeechModelInstallObserver = std::function<void(const SpeechModelInstallProgress&)>;

struct SpeechTranscriptionRequest {
    std::filesystem::path audioFile;
    SpeechLanguage language;
    // Words the recogniser should prefer, the most important first; empty for none.
    std::vector<std::string> hints;

    bool operator==(const SpeechTranscriptionRequest&) const = default;
};

// One result of a transcription. Non-final results are previews that later final results
// replace; only final ones make up the transcript.
struct SpeechTranscriptionResult {
    std::string text;  // as the engine gave it; the transcriber checks it is UTF-8
    bool isFinal = false;

    bool operator==(const SpeechTranscriptionResult&) const = default;
};

// One running transcription.
class SpeechTranscription {
public:
    virtual ~SpeechTranscription() = default;
    // The next result, or nullopt once the transcription has ended. Throws the engine's
    // failure, whose what() is a sentence for the user.
    virtual Task<std::optional<SpeechTranscriptionResult>> nextResult() = 0;
    // Stops the engine's work at once (a transfer is aborted, a connection closed) and ends
    // the sequence. Never fails; calling it again does nothing.
    virtual void cancel() = 0;
};

class SpeechRecognizer {
public:
    virtual ~SpeechRecognizer() = default;

    // Why no dictation can work with the engine as it is set up now (its program, its model or
    // its server's address is missing or unusable), in the user's words and saying where to set
    // it; nullopt when one may. Asked at each press of the trigger key, so it answers at once.
    virtual std::optional<std::string> unavailableReason() const { return std::nullopt; }

    // The languages the engine can recognise once their model is installed.
    virtual Task<std::vector<SpeechLanguage>> supportedLanguages() = 0;
    virtual Task<SpeechModelState> modelState(SpeechLanguage language) = 0;
    // Returns once the language's model is installed (at once when it already is).
    // `onProgress` (may be empty) is called on the main executor while it downloads.
    virtual Task<void> installModel(SpeechLanguage language, SpeechModelInstallObserver onProgress) = 0;
    // Starts transcribing. Throws when the transcription cannot start at all (the file
    // cannot be opened); everything after that fails through nextResult(). The engine keeps
    // what the transcription needs alive while it is referenced.
    virtual Task<std::shared_ptr<SpeechTranscription>> startTranscription(
        SpeechTranscriptionRequest request) = 0;
};

}  // namespace nupo
