#pragma once
// A scriptable speech recogniser. Tests set which languages are supported and installed, how
// an installation goes, and the timeline of a transcription: results at given times after it
// starts, when it ends (or that it hangs), and failures at every step. It records what the
// transcriber asked for and what was cancelled.
//
// Runs on one executor (the test's ManualExecutor); the transcriptions it makes point back at
// it, so it must outlive them.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ports/speech_recognizer.h"
#include "core/model/instant.h"

namespace nupo::fake {

struct ScriptedSpeechResult {
    Duration at{};  // after the transcription started
    SpeechTranscriptionResult result;
};

class FakeSpeechRecognizer final : public SpeechRecognizer {
public:
    // ---- Script ---------------------------------------------------------------------------

    // Languages by code ("ja") or by a locale of the language ("ja-JP"); the fake reports
    // their codes.
    std::vector<std::string> supportedIdentifiers;
    std::vector<std::string> installedIdentifiers;
    // Per language code, over what installedIdentifiers says.
    std::map<std::string, SpeechModelState> modelStates;
    // Queries that fail with this text instead of answering.
    std::optional<std::string> supportedLanguagesFailure;
    std::optional<std::string> modelStateFailure;

    // An installation reports these, one at each step of installDuration / (count + 1), then
    // installs the language (or fails with installFailure).
    std::vector<SpeechModelInstallProgress> installProgress;
    Duration installDuration{};
    std::optional<std::string> installFailure;

    std::optional<std::string> startFailure;  // startTranscription throws this
    // What unavailableReason() answers.
    std::optional<std::string> unavailable;
    // Results delivered on their timeline. The sequence ends at analysisDuration or after the
    // last result, whichever is later, unless it hangs (never ends by itself) or fails with
    // resultSequenceFailure.
    std::vector<ScriptedSpeechResult> results;
    Duration analysisDuration{};
    bool analysisHangs = false;
    std::optional<std::string> resultSequenceFailure;

    // ---- Record ---------------------------------------------------------------------------

    // One line per call: "supportedLanguages", "modelState ja", "installModel ja",
    // "startTranscription ja /tmp/rec.m4a", "cancel".
    std::vector<std::string> calls;
    std::vector<SpeechTranscriptionRequest> requests;
    std::vector<SpeechModelInstallProgress> progressReported;
    int cancelCalls = 0;
    int waitCancellations = 0;  // a wait for the next result ended by cancellation
    int transcriptionsAlive = 0;
    // Transcriptions that have started and whose timeline has neither ended nor been cancelled.
    int analysesRunning = 0;

    // How many recorded calls start with `prefix`.
    int callCount(const std::string& prefix) const;
    // "ja-JP", "ja_jp", "ja" → "ja".
    static std::string languageCode(const std::string& identifier);

    // ---- SpeechRecognizer -----------------------------------------------------------------

    std::optional<std::string> unavailableReason() const override { return unavailable; }
    Task<std::vector<SpeechLanguage>> supportedLanguages() override;
    Task<SpeechModelState> modelState(SpeechLanguage language) override;
    Task<void> installModel(SpeechLanguage language, SpeechModelInstallObserver onProgress) override;
    Task<std::shared_ptr<SpeechTranscription>> startTranscription(
        SpeechTranscriptionRequest request) override;

private:
    class Transcription;
    friend class Transcription;
};

}  // namespace nupo::fake
