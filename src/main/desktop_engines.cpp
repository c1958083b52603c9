#include "main/desktop_engines.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "core/io/executable_file.h"
#include "core/text/text.h"
#include "engines/none/null_language_model.h"
#include "engines/openai_chat/openai_chat_model.h"
#include "engines/whisper_server/model_manager_source.h"
#include "engines/whisper_server/whisper_error.h"

namespace nupo {

namespace {

// Each names what is missing and where the settings window sets it.
constexpr std::string_view missingProgramRefusal =
    "whisper-server が見つかりません。PATH に置くか、設定画面の「権限・AI 状態」の「whisper-server "
    "の場所」で指定してください";
constexpr std::string_view missingProgramAndModelRefusal =
    "whisper-server と音声認識モデルがありません。whisper-server を PATH に置き、設定画面の「権限・AI "
    "状態」でモデルを導入してください";

bool contains(const std::vector<SpeechLanguage>& languages, const SpeechLanguage& language) {
    return std::find(languages.begin(), languages.end(), language) != languages.end();
}

std::shared_ptr<LanguageModel> languageModelFor(const EngineSettings& settings) {
    if (!settings.hasLanguageModel()) return std::make_shared<NullLanguageModel>();
    return std::make_shared<OpenAiChatModel>(OpenAiChatOptions::fromSettings(settings));
}

}  // namespace

SpeechEnginePlan planSpeechEngine(const EngineSettings& settings, std::string_view pathVariable) {
    SpeechEnginePlan plan;
    if (settings.speechEngine == SpeechEngineKind::managedWhisper) {
        const std::string configured = text::trim(settings.whisperServerPath);
        std::optional<std::filesystem::path> wanted;
        if (!configured.empty()) wanted = std::filesystem::path(configured);
        const auto program = findWhisperServerProgram(wanted, pathVariable);
        if (!program && wanted) {
            // The user named this one: another found on PATH would not be what they asked for.
            plan.kind = SpeechEnginePlan::Kind::refused;
            plan.refusal =
                "設定された whisper-server「" + configured +
                "」を実行できません。設定画面の「権限・AI 状態」の「whisper-server の場所」を直してください";
            plan.summary = "speech: the configured whisper-server " + configured +
                           " is not an executable file: dictations are refused until it is";
            return plan;
        }
        if (!program) {
            plan.kind = SpeechEnginePlan::Kind::refused;
            plan.refusal = std::string(missingProgramRefusal);
            plan.refusalWithoutModel = std::string(missingProgramAndModelRefusal);
            plan.summary =
                "speech: no whisper-server program found on PATH: dictations are refused until one is "
                "installed";
            return plan;
        }
        plan.kind = SpeechEnginePlan::Kind::managed;
        plan.program = *program;
        plan.summary = "speech: whisper-server " + program->string() + " run by nupo2 on 127.0.0.1";
        return plan;
    }

    plan.api = settings.speechEngine == SpeechEngineKind::openAiTranscription
                   ? WhisperApi::openAiTranscriptions
                   : WhisperApi::inference;
    const std::string url = text::trim(settings.speechServerUrl);
    const EngineUrlCheck check = checkEngineUrl(url, settings.allowRemoteEngines);
    if (!check.ok()) {
        plan.kind = SpeechEnginePlan::Kind::refused;
        plan.refusal = "音声認識サーバーの URL を使えません（" + check.message() +
                       "）。設定画面の「権限・AI 状態」の「サーバーの URL」を直してください";
        plan.summary = "speech: the server address \"" + url + "\" is refused (" + check.message() +
                       "): dictations are refused until it is corrected";
        return plan;
    }
    plan.kind = SpeechEnginePlan::Kind::external;
    plan.url = url;
    plan.summary =
        std::string(plan.api == WhisperApi::inference ? "speech: whisper-server"
                                                      : "speech: OpenAI-style transcription server") +
        " at " + url;
    if (!check.isLoopback) plan.summary += " (another machine: recordings leave this PC)";
    return plan;
}

std::string describeLanguageModelChoice(const EngineSettings& settings) {
    if (!settings.hasLanguageModel()) return "language model: none configured (English mode is unavailable)";
    const std::string url = text::trim(settings.languageModelUrl);
    const EngineUrlCheck check = checkEngineUrl(url, settings.allowRemoteEngines);
    if (!check.ok()) {
        return "language model: the address \"" + url + "\" is refused (" + check.message() + ")";
    }
    std::string line = "language model: OpenAI-compatible chat server at " + url;
    const std::string model = text::trim(settings.languageModel);
    if (!model.empty()) line += ", model " + model;
    if (!check.isLoopback) line += " (another machine: text leaves this PC)";
    return line;
}

// ---- RefusedWhisperServer --------------------------------------------------------------------

RefusedWhisperServer::RefusedWhisperServer(std::string refusal, std::optional<WhisperModelSource> models,
                                           std::string refusalWithoutModel)
    : refusal_(std::move(refusal)),
      refusalWithoutModel_(std::move(refusalWithoutModel)),
      models_(std::move(models)) {}

std::optional<std::string> RefusedWhisperServer::unavailableReason() const {
    if (!refusalWithoutModel_.empty() && models_ && models_->modelFile && !models_->modelFile())
        return refusalWithoutModel_;
    return refusal_;
}

Task<std::string> RefusedWhisperServer::ready() {
    throw WhisperError(WhisperError::Kind::serverNotStarted, refusal_);
    co_return std::string();
}

std::vector<SpeechLanguage> RefusedWhisperServer::supportedLanguages() const {
    if (!models_) return {{"ja"}, {"en"}};
    std::vector<SpeechLanguage> languages;
    if (const auto file = models_->modelFile()) languages = languagesOfModel(*file);
    for (const SpeechLanguage& language : {SpeechLanguage{"ja"}, SpeechLanguage{"en"}}) {
        if (!contains(languages, language) && models_->canInstall(language)) languages.push_back(language);
    }
    return languages;
}

SpeechModelState RefusedWhisperServer::modelState(const SpeechLanguage& language) const {
    if (!models_) return SpeechModelState::installed;
    if (const auto file = models_->modelFile(); file && contains(languagesOfModel(*file), language)) {
        return SpeechModelState::installed;
    }
    return contains(installing_, language) ? SpeechModelState::installing : SpeechModelState::notInstalled;
}

Task<void> RefusedWhisperServer::installModel(SpeechLanguage language,
                                              SpeechModelInstallObserver onProgress) {
    if (!models_) co_return;
    installing_.push_back(language);
    std::exception_ptr failure;
    try {
        co_await models_->install(language, std::move(onProgress));
    } catch (...) {
        failure = std::current_exception();
    }
    installing_.erase(std::find(installing_.begin(), installing_.end(), language));
    if (failure) std::rethrow_exception(failure);
}

// ---- DesktopEngines --------------------------------------------------------------------------

struct DesktopEngines::SpeechEngine {
    SpeechEnginePlan plan;
    bool allowOtherHosts = false;
    std::unique_ptr<WhisperServer> server;
    ManagedWhisperServer* managed = nullptr;
    // Declared last, destroyed first: it uses the server.
    std::unique_ptr<WhisperServerRecognizer> recognizer;
};

DesktopEngines::DesktopEngines(Executor& executor, ServiceLauncher& launcher, DesktopEngineOptions options)
    : executor_(executor),
      launcher_(launcher),
      options_(std::move(options)),
      download_(workers_),
      models_(executor, download_, options_.modelsFolder, workers_) {
    if (!options_.decoder) throw std::invalid_argument("the speech engines need a recording decoder");
    speech_ = makeSpeechEngine(planSpeechEngine(options_.settings, options_.pathVariable), options_.settings);
    recognizer_ = std::make_shared<SpeechRecognizerSwitch>(
        std::shared_ptr<SpeechRecognizer>(speech_, speech_->recognizer.get()));
    languageModel_ = std::make_shared<LanguageModelSwitch>(languageModelFor(options_.settings));
}

std::shared_ptr<DesktopEngines::SpeechEngine> DesktopEngines::makeSpeechEngine(
    SpeechEnginePlan plan, const EngineSettings& settings) {
    auto engine = std::make_shared<SpeechEngine>();
    engine->plan = std::move(plan);
    engine->allowOtherHosts = settings.allowRemoteEngines;
    switch (engine->plan.kind) {
        case SpeechEnginePlan::Kind::managed: {
            ManagedWhisperServerOptions serverOptions;
            serverOptions.program = engine->plan.program;
            serverOptions.childGuard = options_.childGuard;
            auto managed = std::make_unique<ManagedWhisperServer>(executor_, workers_, launcher_,
                                                                  whisperModelsFrom(models_), serverOptions);
            engine->managed = managed.get();
            engine->server = std::move(managed);
            break;
        }
        case SpeechEnginePlan::Kind::external:
            engine->server = std::make_unique<ExternalWhisperServer>(engine->plan.url, engine->plan.api);
            break;
        case SpeechEnginePlan::Kind::refused: {
            // Without the program the models can still be installed; a refused address names a
            // server whose model is its own.
            std::optional<WhisperModelSource> models;
            if (settings.speechEngine == SpeechEngineKind::managedWhisper)
                models = whisperModelsFrom(models_);
            engine->server = std::make_unique<RefusedWhisperServer>(engine->plan.refusal, std::move(models),
                                                                    engine->plan.refusalWithoutModel);
            break;
        }
    }
    WhisperClientOptions clientOptions;
    clientOptions.allowOtherHosts = settings.allowRemoteEngines;
    engine->recognizer =
        std::make_unique<WhisperServerRecognizer>(workers_, *engine->server, options_.decoder, clientOptions);
    return engine;
}

bool DesktopEngines::useSpeechEngine(const EngineSettings& settings) {
    SpeechEnginePlan plan = planSpeechEngine(settings, options_.pathVariable);
    if (plan == speech_->plan && settings.allowRemoteEngines == speech_->allowOtherHosts) return false;
    std::shared_ptr<SpeechEngine> previous =
        std::exchange(speech_, makeSpeechEngine(std::move(plan), settings));
    recognizer_->replace(std::shared_ptr<SpeechRecognizer>(speech_, speech_->recognizer.get()));
    if (started_ && speech_->managed) speech_->managed->start();
    // `previous` goes here unless work in flight still holds it; its server stops as it goes.
    return true;
}

const SpeechEnginePlan& DesktopEngines::speechPlan() const noexcept { return speech_->plan; }

ManagedWhisperServer* DesktopEngines::managedServer() noexcept { return speech_->managed; }

void DesktopEngines::useLanguageModel(const EngineSettings& settings) {
    languageModel_->replace(languageModelFor(settings));
}

DesktopEngines::~DesktopEngines() { stop(); }

void DesktopEngines::start() {
    started_ = true;
    if (speech_->managed) speech_->managed->start();
}

void DesktopEngines::stop() {
    if (speech_->managed) speech_->managed->stop();
}

std::optional<std::filesystem::path> childGuardBesideProgram() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    // Beside the program in the build tree; in the installed tree where helpers go.
    std::vector<std::filesystem::path> candidates = {self.parent_path() / "nupo2-child-guard"};
#ifdef NUPO_CHILD_GUARD_FROM_BINDIR
    candidates.push_back(
        (self.parent_path() / NUPO_CHILD_GUARD_FROM_BINDIR / "nupo2-child-guard").lexically_normal());
#endif
    for (const std::filesystem::path& guard : candidates) {
        if (isExecutableFile(guard)) return guard;
    }
    return std::nullopt;
}

}  // namespace nupo
