#pragma once
// The speech and language engines of the desktop program, chosen from the engine settings and
// what this PC has, at start-up and again at each change of the settings: the whisper-server
// the program runs itself (when the program is found), the user's own speech server at a
// checked address, or, when neither can be used, a stand-in that refuses each dictation with
// the reason. The model manager behind the managed server also serves the settings window's
// download button through the recogniser, so a model can be installed before whisper-server
// is.
//
// A main-thread object; it must outlive the application that uses its engines.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/language_model/language_model_switch.h"
#include "app/models/model_manager.h"
#include "app/ports/language_model.h"
#include "app/ports/recording_decoder.h"
#include "app/ports/service_launcher.h"
#include "app/ports/speech_recognizer.h"
#include "app/speech/speech_recognizer_switch.h"
#include "core/async/executor.h"
#include "core/async/worker_pool.h"
#include "core/model/engine_settings.h"
#include "engines/http/curl_http_download.h"
#include "engines/whisper_server/managed_whisper_server.h"
#include "engines/whisper_server/whisper_server.h"
#include "engines/whisper_server/whisper_server_recognizer.h"

namespace nupo {

// Which speech engine the settings and this PC make possible; decided before anything runs.
struct SpeechEnginePlan {
    enum class Kind {
        // whisper-server started by the program.
        managed,
        // The user's own server at `url`.
        external,
        // Nothing usable: every dictation is refused with `refusal`.
        refused,
    };

    Kind kind = Kind::refused;
    std::filesystem::path program;  // managed
    std::string url;                // external
    WhisperApi api = WhisperApi::inference;
    // For the user, as the HUD shows it (refused only); the second when no model is installed
    // either (empty: the first says enough).
    std::string refusal;
    std::string refusalWithoutModel;
    // One line for the program's log about the choice.
    std::string summary;

    bool operator==(const SpeechEnginePlan&) const = default;
};

// `pathVariable` is the PATH value. An address the settings name is checked with
// checkEngineUrl before it is used.
SpeechEnginePlan planSpeechEngine(const EngineSettings& settings, std::string_view pathVariable);

// A one-line summary of the language-model choice for the log (the model refuses a bad
// address by itself).
std::string describeLanguageModelChoice(const EngineSettings& settings);

// The whisper server of a plan that cannot run: every request fails with the refusal. Its
// models are the manager's when it has one (whisper-server is missing but a model can still be
// installed), else both languages count as served (the user's own server has its own model).
class RefusedWhisperServer final : public WhisperServer {
public:
    RefusedWhisperServer(std::string refusal, std::optional<WhisperModelSource> models,
                         std::string refusalWithoutModel = {});

    Task<std::string> ready() override;
    WhisperApi api() const override { return WhisperApi::inference; }
    // The refusal, or the one that names the missing model too.
    std::optional<std::string> unavailableReason() const override;
    std::vector<SpeechLanguage> supportedLanguages() const override;
    SpeechModelState modelState(const SpeechLanguage& language) const override;
    Task<void> installModel(SpeechLanguage language, SpeechModelInstallObserver onProgress) override;

private:
    std::string refusal_;
    std::string refusalWithoutModel_;
    std::optional<WhisperModelSource> models_;
    std::vector<SpeechLanguage> installing_;
};

struct DesktopEngineOptions {
    EngineSettings settings;
    // The PATH value the whisper-server program is looked up in.
    std::string pathVariable;
    std::filesystem::path modelsFolder;
    // nupo2-child-guard, so that the managed server dies with us; nullopt: not found.
    std::optional<std::filesystem::path> childGuard;
    // How recordings are read back for the speech server (the desktop backend's); required.
    std::shared_ptr<const RecordingDecoder> decoder;
};

class DesktopEngines {
public:
    // The launcher starts the managed server; it must outlive the engines.
    DesktopEngines(Executor& executor, ServiceLauncher& launcher, DesktopEngineOptions options);
    DesktopEngines(const DesktopEngines&) = delete;
    DesktopEngines& operator=(const DesktopEngines&) = delete;
    // Stops the managed server.
    ~DesktopEngines();

    // The one the application holds; useSpeechEngine() hands it another engine.
    SpeechRecognizer& speechRecognizer() noexcept { return *recognizer_; }
    // The speech engine of these settings from now on. The managed server of the engine before
    // is stopped (without waiting for it) once no work in flight holds it, and the new one is
    // started at once when start() has been called. Settings that make the same choice keep the
    // engine as it is; answers whether the engine changed.
    bool useSpeechEngine(const EngineSettings& settings);
    // The one the application holds; useLanguageModel() hands it another engine.
    LanguageModel& languageModel() noexcept { return *languageModel_; }
    // The chat engine of these settings from now on (none without an address); requests in
    // flight finish on the engine they began with.
    void useLanguageModel(const EngineSettings& settings);
    ModelManager& models() noexcept { return models_; }
    const SpeechEnginePlan& speechPlan() const noexcept;
    // The server the program runs, when the speech engine in use is that one.
    ManagedWhisperServer* managedServer() noexcept;

    // Starts the managed server when it has a model, so the first dictation finds it loaded.
    void start();
    // Stops the managed server without waiting for it; a later dictation starts it again.
    void stop();

private:
    struct SpeechEngine;
    std::shared_ptr<SpeechEngine> makeSpeechEngine(SpeechEnginePlan plan, const EngineSettings& settings);

    Executor& executor_;
    ServiceLauncher& launcher_;
    DesktopEngineOptions options_;
    bool started_ = false;
    // Declared before the engines, destroyed after them: every engine's work runs here.
    WorkerPool workers_;
    CurlHttpDownload download_;
    ModelManager models_;
    std::shared_ptr<SpeechEngine> speech_;
    std::shared_ptr<SpeechRecognizerSwitch> recognizer_;
    std::shared_ptr<LanguageModelSwitch> languageModel_;
};

// nupo2-child-guard beside the running program, or where the installed program keeps its
// helpers; nullopt when there is none.
std::optional<std::filesystem::path> childGuardBesideProgram();

}  // namespace nupo
