#pragma once
// A scriptable speech recogniser. Tests set which locales are supported, installed and
// reserved, what the asset inventory answers, and the timeline of one analysis: results at
// given times after the analysis starts, how long feeding the file takes (or that it hangs),
// and failures at every step. It records what the transcriber asked for and what was
// cancelled.
//
// Runs on one executor (the test's ManualExecutor); modules and analyzers it makes point back
// at it, so it must outlive them.

#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ports/speech_recognizer.h"
#include "core/model/instant.h"
#include "platform/fake/async_signal.h"

namespace nupo::fake {

struct ScriptedSpeechResult {
    Duration at{};  // after the analysis started
    SpeechTranscriptionResult result;
};

class FakeSpeechRecognizer final : public SpeechRecognizer {
public:
    // ---- Script ---------------------------------------------------------------------------

    // Engine spellings; a requested identifier matches ignoring case and '-' versus '_'.
    std::vector<std::string> supportedIdentifiers;
    std::vector<std::string> installedIdentifiers;
    std::vector<std::string> reservedIdentifiers;
    // Asset status per identifier; unlisted ones are installed when in installedIdentifiers,
    // supported when supported, else unsupported.
    std::map<std::string, AssetStatus> assetStatuses;
    std::optional<std::string> reserveFailure;
    // Queries that fail with this text instead of answering; supportedLocale only for the
    // listed identifiers (as requested).
    std::vector<std::string> supportedLocaleFailures;
    std::optional<std::string> installedLocalesFailure;
    std::optional<std::string> reservedLocalesFailure;
    std::optional<std::string> assetStatusFailure;
    std::optional<std::string> makeModuleFailure;
    std::optional<std::string> installationRequestFailure;
    bool installationNeeded = true;            // false: the request is null
    Duration installDuration{};
    std::optional<std::string> installFailure;

    std::optional<std::string> makeAnalyzerFailure;
    std::optional<std::string> setContextFailure;
    std::optional<std::string> openFileFailure;

    // Results delivered while the file is fed; those later than analysisDuration arrive when
    // the analysis is finalized (with analysisHangs, all arrive on their timeline).
    std::vector<ScriptedSpeechResult> results;
    Duration analysisDuration{};
    bool analysisHangs = false;                // analyzeSequence never returns by itself
    std::optional<std::string> analysisFailure;
    std::optional<Duration> lastSampleTime = Duration(std::chrono::seconds(1));
    Duration finalizeDuration{};
    bool finalizeHangs = false;
    // The result sequence fails with this after its results instead of ending.
    std::optional<std::string> resultSequenceFailure;

    // ---- Record ---------------------------------------------------------------------------

    // One line per call, e.g. "supportedLocale ja-JP", "reserve ja-JP", "cancelAndFinishNow".
    std::vector<std::string> calls;
    std::vector<AnalysisContext> contexts;
    std::vector<SpeechAnalyzerOptions> analyzerOptions;
    std::vector<SpeechTranscriberPreset> presets;
    std::vector<Duration> finalizedThrough;
    int cancelAndFinishNowCalls = 0;
    int analysisCancellations = 0;    // analyzeSequence ended by cancellation
    int collectorCancellations = 0;   // a wait for the next result ended by cancellation
    int finalizeCancellations = 0;
    int modulesAlive = 0;
    // Analyses that have started and not yet finished or been cancelled.
    int analysesRunning = 0;

    // How many recorded calls start with `prefix`.
    int callCount(const std::string& prefix) const;

    // ---- SpeechRecognizer -----------------------------------------------------------------

    Task<std::optional<SpeechLocale>> supportedLocale(std::string identifier) override;
    Task<std::vector<SpeechLocale>> installedLocales() override;
    std::shared_ptr<SpeechTranscriptionModule> makeTranscriptionModule(
        const SpeechLocale& locale, SpeechTranscriberPreset preset) override;
    Task<AssetStatus> assetStatus(const SpeechTranscriptionModule& module) override;
    Task<std::vector<SpeechLocale>> reservedLocales() override;
    Task<void> reserve(SpeechLocale locale) override;
    Task<std::unique_ptr<AssetInstallationRequest>> assetInstallationRequest(
        const SpeechTranscriptionModule& module) override;
    std::shared_ptr<SpeechAnalyzer> makeAnalyzer(
        std::vector<std::shared_ptr<SpeechTranscriptionModule>> modules,
        SpeechAnalyzerOptions options) override;
    std::shared_ptr<SpeechAudioFile> openAudioFile(const std::filesystem::path& path) override;

    // Identifier equivalence used by supportedLocale.
    static bool equivalentIdentifiers(const std::string& a, const std::string& b);

private:
    class Module;
    class Analyzer;
    class InstallationRequest;
    class AudioFile;
    friend class Module;
    friend class Analyzer;
    friend class InstallationRequest;
};

}  // namespace nupo::fake
