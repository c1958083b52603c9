#pragma once
// From a recorded file to the text to insert: recognition with the dictionary as hints, local
// cleanup and dictionary replacement, and in English mode the language model with a local
// fallback where its answer cannot be trusted.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "core/async/task.h"
#include "core/dictionary/dictionary_entry.h"
#include "core/dictionary/japanese_tokenizer.h"
#include "core/model/app_phase.h"
#include "core/model/app_settings.h"
#include "core/model/dictation_mode.h"
#include "core/pipeline/dictation_outcome.h"
#include "core/pipeline/local_dictation_error.h"
#include "core/pipeline/speech_transcribing.h"
#include "core/pipeline/text_polishing.h"

namespace nupo {

class DictationPipeline {
public:
    // Awaited with each phase as it begins (transcribing, then polishing in English mode).
    using StageChange = std::function<Task<void>(AppPhase)>;

    // Recognisers only get this many hints, the first ones in dictionary order.
    static constexpr std::size_t maxRecognitionHints = 100;

    // `tokenizer` gives the readings for reading-based dictionary matches; nullptr means
    // literal matches only.
    DictationPipeline(std::shared_ptr<SpeechTranscribing> transcriber,
                      std::shared_ptr<TextPolishing> polisher,
                      std::shared_ptr<const JapaneseTokenizer> tokenizer);

    const std::shared_ptr<SpeechTranscribing>& transcriber() const noexcept { return transcriber_; }
    const std::shared_ptr<TextPolishing>& polisher() const noexcept { return polisher_; }

    // One run. Throws LocalDictationError, CancellationError, or the transcriber's own error
    // unchanged. The returned task keeps the transcriber and polisher alive; the pipeline
    // object itself may go away while it runs. The file is only handed to the transcriber.
    Task<DictationOutcome> execute(std::filesystem::path audioFileURL, DictationMode mode,
                                   AppSettings settings, std::vector<DictionaryEntry> entries,
                                   StageChange onStageChange = {}) const;

private:
    std::shared_ptr<SpeechTranscribing> transcriber_;
    std::shared_ptr<TextPolishing> polisher_;
    std::shared_ptr<const JapaneseTokenizer> tokenizer_;
};

}  // namespace nupo
