#include "core/pipeline/dictation_pipeline.h"

#include <exception>
#include <string>
#include <utility>

#include "core/async/cancellation.h"
#include "core/dictionary/dictionary_store.h"
#include "core/prompting/local_prompt_builder.h"
#include "core/text/text.h"

namespace nupo {

namespace {

// What the user reads of an arbitrary failure.
std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "不明なエラー";
    }
}

Task<DictationOutcome> run(std::shared_ptr<SpeechTranscribing> transcriber,
                           std::shared_ptr<TextPolishing> polisher,
                           std::shared_ptr<const JapaneseTokenizer> tokenizerHolder,
                           std::filesystem::path audioFileURL, DictationMode mode, AppSettings settings,
                           std::vector<DictionaryEntry> entries,
                           DictationPipeline::StageChange onStageChange) {
    const JapaneseTokenizer* const tokenizer = tokenizerHolder.get();
    const bool japanesePreset = settings.languagePreset == LanguagePreset::japanese;
    const bool englishPreset = settings.languagePreset == LanguagePreset::english;

    if (onStageChange) {
        Task<void> announced = onStageChange(phase::Transcribing{mode});
        co_await std::move(announced);
    }

    std::vector<std::string> hints = DictionaryStore::speechRecognitionHints(entries, japanesePreset);
    if (hints.size() > DictationPipeline::maxRecognitionHints) {
        hints.resize(DictationPipeline::maxRecognitionHints);
    }

    std::string locale(localeIdentifier(settings.languagePreset));
    Task<std::string> recognition =
        transcriber->transcribe(std::move(audioFileURL), std::move(locale), std::move(hints));
    const std::string transcript = co_await std::move(recognition);

    co_await checkCancellation();

    std::string rawText = text::trim(transcript);
    if (rawText.empty()) throw LocalDictationError::emptyTranscript();

    const std::vector<std::string> protectedTerms = DictionaryStore::protectedTerms(entries);
    const TextSet noAdditionalTerms;

    if (mode == DictationMode::normal) {
        const std::string working = settings.enablePolish ? LocalPromptBuilder::removeObviousFillers(
                                                                rawText, englishPreset, protectedTerms)
                                                          : rawText;
        auto replaced = DictionaryStore::applyLocalReplacementsWithReport(
            working, entries, settings.enableKanjiReadingReplacement, noAdditionalTerms, tokenizer);
        co_return DictationOutcome{std::move(rawText), std::move(replaced.text), settings.enablePolish};
    }

    const std::vector<DictionaryEntry> englishSafe = DictionaryStore::englishSafeEntries(entries);

    const LanguageModelAvailability availability = polisher->availability();
    if (!isAvailable(availability)) {
        throw LocalDictationError::languageModelUnavailable(statusDescription(availability));
    }
    if (onStageChange) {
        Task<void> announced = onStageChange(phase::Polishing{DictationMode::english});
        co_await std::move(announced);
    }
    co_await checkCancellation();

    if (englishPreset) {
        // Any failure of the cleanup falls back to the local one; only a cancellation ends
        // the run.
        std::string candidate;
        bool useAnswer = false;
        std::exception_ptr failure;
        try {
            Task<std::string> request = polisher->polishEnglish(rawText, englishSafe);
            const std::string reply = co_await std::move(request);
            const std::string answer = text::trim(reply);
            if (!answer.empty() &&
                !LocalPromptBuilder::isSuspiciousOutput(answer, rawText, /*isTranslation=*/false)) {
                candidate = answer;
                useAnswer = true;
            }
        } catch (const CancellationError&) {
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        const bool cancelled = co_await isCancelled();
        if (failure && cancelled) throw CancellationError();
        if (!useAnswer) {
            candidate = LocalPromptBuilder::removeObviousFillers(rawText, /*isEnglish=*/true, protectedTerms);
        }
        auto replaced = DictionaryStore::applyLocalReplacementsWithReport(
            candidate, englishSafe, /*allowKanjiReadingMatch=*/false, noAdditionalTerms, tokenizer);
        co_return DictationOutcome{std::move(rawText), std::move(replaced.text), true};
    }

    // Translation of Japanese speech; there is no local fallback.
    const std::string cleaned =
        LocalPromptBuilder::removeObviousFillers(rawText, /*isEnglish=*/false, protectedTerms);
    ReplacementReport source = DictionaryStore::applyLocalReplacementsWithReport(
        cleaned, entries, settings.enableKanjiReadingReplacement, noAdditionalTerms, tokenizer);

    std::string answer;
    std::exception_ptr failure;
    try {
        Task<std::string> request = polisher->translateToEnglish(source.text, englishSafe);
        answer = co_await std::move(request);
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A translator interrupted by a cancellation may report it as some other failure.
        const bool cancelled = co_await isCancelled();
        if (cancelled) throw CancellationError();
        try {
            std::rethrow_exception(failure);
        } catch (const LocalDictationError&) {
            throw;
        } catch (...) {
            throw LocalDictationError::englishTranslationFailed(describe(failure));
        }
    }

    answer = text::trim(answer);
    if (answer.empty()) throw LocalDictationError::englishTranslationFailed("空の応答が返されました");
    if (LocalPromptBuilder::isSuspiciousOutput(answer, source.text, /*isTranslation=*/true)) {
        throw LocalDictationError::englishTranslationFailed("不適切な応答が返されたため入力を中止しました");
    }
    auto replaced = DictionaryStore::applyLocalReplacementsWithReport(
        answer, englishSafe, /*allowKanjiReadingMatch=*/false, source.appliedTerms, tokenizer);
    co_return DictationOutcome{std::move(rawText), std::move(replaced.text), true};
}

}  // namespace

DictationPipeline::DictationPipeline(std::shared_ptr<SpeechTranscribing> transcriber,
                                     std::shared_ptr<TextPolishing> polisher,
                                     std::shared_ptr<const JapaneseTokenizer> tokenizer)
    : transcriber_(std::move(transcriber)),
      polisher_(std::move(polisher)),
      tokenizer_(std::move(tokenizer)) {}

Task<DictationOutcome> DictationPipeline::execute(std::filesystem::path audioFileURL, DictationMode mode,
                                                  AppSettings settings, std::vector<DictionaryEntry> entries,
                                                  StageChange onStageChange) const {
    return run(transcriber_, polisher_, tokenizer_, std::move(audioFileURL), mode, std::move(settings),
               std::move(entries), std::move(onStageChange));
}

}  // namespace nupo
