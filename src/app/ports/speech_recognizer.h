#pragma once
// The on-device speech recogniser as the transcriber sees it: locales and their installable
// models, a transcription module per locale whose results arrive as an asynchronous sequence,
// and an analyzer that feeds a whole audio file to the module. Engines implement it; the
// logic around it (time limits, error mapping, result assembly) is LocalSpeechTranscriber's.
//
// Every operation is called on the main executor. Operations returning a Task may suspend
// while the engine works elsewhere (blocking work goes to a worker with runOnWorker); a
// cancelled caller must see CancellationError from them promptly, and nextResult() above all,
// since the 45 s limit relies on it.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/task.h"
#include "core/model/instant.h"

namespace nupo {

struct SpeechLocale {
    std::string identifier;  // BCP 47, as the engine spells it ("ja-JP")

    bool operator==(const SpeechLocale&) const = default;
};

enum class SpeechTranscriberPreset { transcription };

// Only `installed` is tested by the logic; the other values are there for engines to report.
enum class AssetStatus { unsupported, supported, downloading, installed };

enum class ContextualStringsTag { general };

// Words the recogniser should prefer, grouped by tag.
struct AnalysisContext {
    std::map<ContextualStringsTag, std::vector<std::string>> contextualStrings;

    bool operator==(const AnalysisContext&) const = default;
};

enum class AnalyzerPriority { background, utility, userInitiated };
// How long the engine keeps the model loaded after the analysis: lingering keeps it warm for
// a while so the next dictation starts quickly.
enum class ModelRetention { whileInUse, lingering, processLifetime };

struct SpeechAnalyzerOptions {
    AnalyzerPriority priority = AnalyzerPriority::userInitiated;
    ModelRetention modelRetention = ModelRetention::lingering;

    bool operator==(const SpeechAnalyzerOptions&) const = default;
};

// One result of a transcription module. Non-final results are previews that later final
// results replace; only final ones make up the transcript.
struct SpeechTranscriptionResult {
    std::string text;  // UTF-8, plain characters
    bool isFinal = false;

    bool operator==(const SpeechTranscriptionResult&) const = default;
};

// A recognition module bound to one locale.
class SpeechTranscriptionModule {
public:
    virtual ~SpeechTranscriptionModule() = default;
    virtual SpeechLocale locale() const = 0;
    // The next result of the module's sequence, or nullopt once the sequence has ended (after
    // the analyzer finished or was cancelled). Throws the engine's failure.
    virtual Task<std::optional<SpeechTranscriptionResult>> nextResult() = 0;
};

// An audio file opened for reading.
class SpeechAudioFile {
public:
    virtual ~SpeechAudioFile() = default;
    virtual const std::filesystem::path& path() const = 0;
};

// Feeds audio to its modules. The transcriber shares it with a clean-up task that may run
// after the transcription returned, so engines must keep it valid while it is referenced.
class SpeechAnalyzer {
public:
    virtual ~SpeechAnalyzer() = default;
    virtual Task<void> setContext(AnalysisContext context) = 0;
    // Feeds the whole file; returns the time of its last sample, or nullopt when there was
    // none. Work that goes on after a cancelled call keeps its own reference to the file.
    virtual Task<std::optional<Duration>> analyzeSequence(std::shared_ptr<SpeechAudioFile> file) = 0;
    // Makes every result up to `lastSample` final and ends the modules' result sequences.
    virtual Task<void> finalizeAndFinish(Duration lastSample) = 0;
    // Stops the analysis at once and ends the result sequences. Never fails.
    virtual Task<void> cancelAndFinishNow() = 0;
};

// Download and installation of one locale's model.
class AssetInstallationRequest {
public:
    virtual ~AssetInstallationRequest() = default;
    // Returns once the model is installed.
    virtual Task<void> downloadAndInstall() = 0;
};

class SpeechRecognizer {
public:
    virtual ~SpeechRecognizer() = default;

    // The supported locale equivalent to `identifier` (ja-JP, ja_JP, ja-jp …), or nullopt.
    virtual Task<std::optional<SpeechLocale>> supportedLocale(std::string identifier) = 0;
    // Locales whose models are installed on this machine.
    virtual Task<std::vector<SpeechLocale>> installedLocales() = 0;
    virtual std::shared_ptr<SpeechTranscriptionModule> makeTranscriptionModule(
        const SpeechLocale& locale, SpeechTranscriberPreset preset) = 0;

    // Asset inventory.
    virtual Task<AssetStatus> assetStatus(const SpeechTranscriptionModule& module) = 0;
    virtual Task<std::vector<SpeechLocale>> reservedLocales() = 0;
    virtual Task<void> reserve(SpeechLocale locale) = 0;
    // nullptr when nothing needs installing.
    virtual Task<std::unique_ptr<AssetInstallationRequest>> assetInstallationRequest(
        const SpeechTranscriptionModule& module) = 0;

    // Throws when the analyzer cannot be made for these modules.
    virtual std::shared_ptr<SpeechAnalyzer> makeAnalyzer(
        std::vector<std::shared_ptr<SpeechTranscriptionModule>> modules, SpeechAnalyzerOptions options) = 0;
    // Throws when the file cannot be opened or read as audio.
    virtual std::shared_ptr<SpeechAudioFile> openAudioFile(const std::filesystem::path& path) = 0;
};

}  // namespace nupo
