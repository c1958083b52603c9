#pragma once
// The non-interactive check behind "--self-check": dictionary file handling, filler removal
// and prompt building in a private work folder, then the state of the speech models and of
// the language model and the path of the hold-to-talk keys, reported as one line.

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <span>
#include <string>

#include "app/ports/language_model.h"
#include "app/ports/speech_recognizer.h"
#include "core/async/task.h"
#include "core/model/key_value_store.h"

namespace nupo {

inline constexpr const char* selfCheckArgument = "--self-check";
inline constexpr const char* selfCheckFolderPrefix = "nupo-2-selfcheck-";

// Whether "--self-check" is among the arguments (the program path excluded), anywhere.
bool containsSelfCheckArgument(std::span<const std::string> arguments);

struct SelfCheckEnvironment {
    KeyValueStore& settingsStore;
    SpeechRecognizer& speechRecognizer;
    LanguageModel& languageModel;
    std::filesystem::path temporaryDirectory;
    std::ostream& standardOutput;
    std::ostream& standardError;
    // How the hold-to-talk keys reach the program in this session ("evdev", "portal",
    // "command", "x11"; "none" when nothing can).
    std::string inputPath = "none";
};

// 0 after printing the success line, 1 after printing "self-check failed: …" on the error
// stream. The work folder is removed on every way out.
Task<std::int32_t> runSelfCheck(SelfCheckEnvironment environment);

}  // namespace nupo
