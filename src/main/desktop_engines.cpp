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

constexpr std::string_view missingProgramRefusal =
    "whisper-server が見つかりません。whisper.cpp の whisper-server を PATH に置くか、"
    "エンジン設定でその場所を指定してください";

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
            plan.refusal = "設定された whisper-server「" + configured + "」を実行できません";
            plan.summary = "speech: the configured whisper-server " + configured +
                           " is not an executable file: dictations are refused until it is";
            return plan;
        }
        if (!program) {
            plan.kind = SpeechEnginePlan::Kind::refused;
            plan.refusal = std::string(missingProgramRefusal);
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
        plan.refusal = "音声認識サーバーの URL を使えません（" + check.message() + "）";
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

RefusedWhisperServer::RefusedWhisperServer(std::string refusal, std::optional<WhisperModelSource> models)
    : refusal_(std::move(refusal)), models_(std::move(models)) {}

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

DesktopEngines::DesktopEngines(Executor& executor, ServiceLauncher& launcher, DesktopEngineOptions options)
    : plan_(planSpeechEngine(options.settings, options.pathVariable)),
      download_(workers_),
      models_(executor, download_, options.modelsFolder, workers_) {
    switch (plan_.kind) {
        case SpeechEnginePlan::Kind::managed: {
            ManagedWhisperServerOptions serverOptions;
            serverOptions.program = plan_.program;
            serverOptions.childGuard = options.childGuard;
            auto managed = std::make_unique<ManagedWhisperServer>(executor, workers_, launcher,
                                                                  whisperModelsFrom(models_), serverOptions);
            managed_ = managed.get();
            server_ = std::move(managed);
            break;
        }
        case SpeechEnginePlan::Kind::external:
            server_ = std::make_unique<ExternalWhisperServer>(plan_.url, plan_.api);
            break;
        case SpeechEnginePlan::Kind::refused: {
            // Without the program the models can still be installed; a refused address names a
            // server whose model is its own.
            std::optional<WhisperModelSource> models;
            if (options.settings.speechEngine == SpeechEngineKind::managedWhisper)
                models = whisperModelsFrom(models_);
            server_ = std::make_unique<RefusedWhisperServer>(plan_.refusal, std::move(models));
            break;
        }
    }
    WhisperClientOptions clientOptions;
    clientOptions.allowOtherHosts = options.settings.allowRemoteEngines;
    if (!options.decoder) throw std::invalid_argument("the speech engines need a recording decoder");
    recognizer_ =
        std::make_unique<WhisperServerRecognizer>(workers_, *server_, options.decoder, clientOptions);

    languageModel_ = std::make_shared<LanguageModelSwitch>(languageModelFor(options.settings));
}

void DesktopEngines::useLanguageModel(const EngineSettings& settings) {
    languageModel_->replace(languageModelFor(settings));
}

DesktopEngines::~DesktopEngines() { stop(); }

void DesktopEngines::start() {
    if (managed_) managed_->start();
}

void DesktopEngines::stop() {
    if (managed_) managed_->stop();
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
