#include "app/self_check/self_check.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <system_error>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "app/language_model/local_model_polisher.h"
#include "app/speech/local_speech_transcriber.h"
#include "core/dictionary/dictionary_store.h"
#include "core/model/app_settings.h"
#include "core/model/language_preset.h"
#include "core/model/uuid.h"
#include "core/prompting/local_prompt_builder.h"

namespace nupo {

namespace {

// Removes the work folder and everything in it when the check ends, however it ends.
class WorkFolder {
public:
    explicit WorkFolder(std::filesystem::path path) : path_(std::move(path)) {}
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    ~WorkFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const noexcept { return path_; }

private:
    std::filesystem::path path_;
};

const char* boolText(bool value) { return value ? "true" : "false"; }

}  // namespace

bool containsSelfCheckArgument(std::span<const std::string> arguments) {
    return std::find(arguments.begin(), arguments.end(), selfCheckArgument) != arguments.end();
}

Task<std::int32_t> runSelfCheck(SelfCheckEnvironment environment) {
    std::ostream& out = environment.standardOutput;
    std::ostream& err = environment.standardError;

    // Only our own folder is made, inside a temporary directory that must already exist: a
    // TMPDIR naming a missing folder is reported rather than created.
    {
        std::error_code error;
        const bool isFolder = std::filesystem::is_directory(environment.temporaryDirectory, error);
        if (!isFolder) {
            err << "self-check failed: the temporary directory \"" << environment.temporaryDirectory.string()
                << "\" does not exist or is not a folder (set TMPDIR to an existing folder)\n"
                << std::flush;
            co_return 1;
        }
    }
    const WorkFolder workFolder(environment.temporaryDirectory /
                                (std::string(selfCheckFolderPrefix) + Uuid::random().toString()));
    if (::mkdir(workFolder.path().c_str(), 0700) != 0) {
        const std::error_code error(errno, std::generic_category());
        err << "self-check failed: cannot create \"" << workFolder.path().string()
            << "\": " << error.message() << '\n'
            << std::flush;
        co_return 1;
    }

    {
        DictionaryStore store(workFolder.path() / "dictionary.txt");
        std::string failure;
        try {
            store.ensureDefaultFileExists();
            (void)store.loadEntries();
        } catch (const std::exception& error) {
            failure = error.what();
            if (failure.empty()) failure = "dictionary error";
        }
        if (!failure.empty()) {
            err << "self-check failed: " << failure << '\n' << std::flush;
            co_return 1;
        }
    }

    const SettingsLoadReport settingsReport = AppSettings::loadReporting(environment.settingsStore);
    const AppSettings& settings = settingsReport.settings;
    if (const auto& problem = settingsReport.problem) {
        err << "self-check warning: the stored settings could not be read (" << problem->reason << "); ";
        if (problem->keptUnder) {
            err << "they were kept as \"" << *problem->keptUnder
                << "\" beside the settings and the defaults are used\n";
        } else {
            err << "they were left in place and the defaults are used\n";
        }
        err << std::flush;
    }

    const std::string cleaned =
        LocalPromptBuilder::removeObviousFillers("えーと、ぬぽのテストです。", false, {});
    if (cleaned != "ぬぽのテストです。") {
        err << "self-check failed: filler removal mismatch (" << cleaned << ")\n" << std::flush;
        co_return 1;
    }

    const std::vector<DictionaryEntry> entries{DictionaryEntry{"nupo 2", "ぬぽ"}};
    const std::string instructions =
        LocalPromptBuilder::buildTranslateToEnglishInstructions(entries, "ぬぽのテストです。");
    if (instructions.find("nupo 2") == std::string::npos) {
        err << "self-check failed: prompt missing dictionary term\n" << std::flush;
        co_return 1;
    }

    LocalSpeechTranscriber transcriber(environment.speechRecognizer);
    const SpeechModelStatus speech = co_await transcriber.checkModelStatus();

    LocalModelPolisher polisher(environment.languageModel);
    const bool aiAvailable = isAvailable(polisher.availability());

    out << "nupo-2 self-check OK (preset=" << rawValue(settings.languagePreset)
        << ", jaModel=" << boolText(speech.japaneseInstalled)
        << ", enModel=" << boolText(speech.englishInstalled) << ", aiAvailable=" << boolText(aiAvailable)
        << ", input=" << environment.inputPath << ")\n"
        << std::flush;
    co_return 0;
}

}  // namespace nupo
