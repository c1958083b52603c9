#pragma once
// What the pipeline needs from the on-device language model.

#include <string>
#include <vector>

#include "core/async/task.h"
#include "core/dictionary/dictionary_entry.h"
#include "core/model/language_model_availability.h"

namespace nupo {

class TextPolishing {
public:
    virtual ~TextPolishing() = default;

    // Cheap and synchronous; asked once per English-mode run.
    virtual LanguageModelAvailability availability() = 0;
    // English speech tidied into written English, keeping the spellings of `entries`.
    virtual Task<std::string> polishEnglish(std::string text, std::vector<DictionaryEntry> entries) = 0;
    // Japanese text translated into English, keeping the spellings of `entries`.
    virtual Task<std::string> translateToEnglish(std::string text, std::vector<DictionaryEntry> entries) = 0;
};

}  // namespace nupo
