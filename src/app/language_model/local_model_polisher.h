#pragma once
// Runs dictated text through the local language model: English cleanup and Japanese-to-English
// translation, paragraph by paragraph and chunk by chunk, each request bounded by a time
// limit, with every answer checked. A cleanup chunk that fails is cleaned locally instead; a
// translation chunk that fails fails the whole text.

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ports/language_model.h"
#include "core/async/task.h"
#include "core/dictionary/dictionary_entry.h"
#include "core/model/instant.h"
#include "core/model/language_model_availability.h"
#include "core/pipeline/text_polishing.h"

namespace nupo {

// Loads the model ahead of use. Its operations run one at a time, from any thread; the
// conversation it keeps is never used for requests.
class PrewarmSessionHolder {
public:
    explicit PrewarmSessionHolder(LanguageModel& model) : model_(model) {}
    // Cancels the kept session's warm-up if it is still going.
    ~PrewarmSessionHolder();
    PrewarmSessionHolder(const PrewarmSessionHolder&) = delete;
    PrewarmSessionHolder& operator=(const PrewarmSessionHolder&) = delete;

    // With the model available: a new session with `instructions`, prewarmed and kept in
    // place of the previous one, which is cancelled. Otherwise the kept session is cancelled
    // and dropped. Asks the engine for its availability (a short wait at most); call it from
    // a worker or utility task, not in the dictation path.
    void prewarm(std::optional<std::string> instructions = std::nullopt);
    bool hasSession() const;

private:
    void dropSessionLocked();

    LanguageModel& model_;
    mutable std::mutex mutex_;
    std::unique_ptr<LanguageModelSession> session_;
};

class LocalModelPolisher final : public TextPolishing {
public:
    static constexpr int maxChunkCharacters = 550;
    static constexpr Duration requestTimeLimit = std::chrono::seconds(35);

    explicit LocalModelPolisher(LanguageModel& model);

    // Asks the engine afresh; an engine that fails to answer counts as unavailable.
    LanguageModelAvailability availability() override;
    Task<std::string> polishEnglish(std::string text, std::vector<DictionaryEntry> entries) override;
    Task<std::string> translateToEnglish(std::string text, std::vector<DictionaryEntry> entries) override;

    PrewarmSessionHolder& prewarmHolder() noexcept { return prewarmHolder_; }

    // Temperature 0 for cleanup, 0.2 for translation; everything else the engine's default.
    static const GenerationOptions& cleanupGenerationOptions();
    static const GenerationOptions& translationGenerationOptions();

    // Available as it is; not configured as not enabled; loading as the model not ready; any
    // other state as unavailable with the engine's reason, or "現在利用できません" without one.
    static LanguageModelAvailability mapAvailability(const EngineAvailability& availability);
    // The error a failed translation request ends the text with: our own errors unchanged,
    // generation errors as englishTranslationFailed with their Japanese text, others unchanged.
    static std::exception_ptr mapTranslationError(std::exception_ptr failure);

private:
    using InstructionsBuilder = std::function<std::string(std::string_view chunk)>;

    Task<std::string> runParagraphChunked(std::string text, GenerationOptions options, bool isTranslation,
                                          std::vector<std::string> protectedTerms,
                                          InstructionsBuilder buildInstructions);
    static Task<std::string> respondWithTimeout(LanguageModel& model, std::string instructions,
                                                std::string prompt, GenerationOptions options,
                                                Duration timeout);

    LanguageModel& model_;
    PrewarmSessionHolder prewarmHolder_;
};

}  // namespace nupo
