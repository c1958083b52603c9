#include "app/speech/local_speech_transcriber.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

#include "core/async/race.h"
#include "core/async/sleep.h"
#include "core/async/spawn.h"
#include "core/pipeline/local_dictation_error.h"
#include "core/text/text.h"

namespace nupo {

namespace {

constexpr const char* timedOutMessage = "文字起こしが時間内に完了しませんでした";
constexpr const char* noResultMessage = "音声認識結果を取得できませんでした";

std::string descriptionOf(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return std::string();
    }
}

// Cancellations and our own errors pass unchanged; any other failure of the engine becomes a
// recognition failure carrying its description.
[[noreturn]] void rethrowAsRecognitionFailure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const CancellationError&) {
        throw;
    } catch (const LocalDictationError&) {
        throw;
    } catch (...) {
        throw LocalDictationError::speechRecognitionFailed(descriptionOf(failure));
    }
}

bool containsIdentifier(const std::vector<SpeechLocale>& locales, const std::string& identifier) {
    return std::any_of(locales.begin(), locales.end(),
                       [&](const SpeechLocale& locale) { return locale.identifier == identifier; });
}

// For the status only: a module the engine cannot make means the model is not usable.
std::shared_ptr<SpeechTranscriptionModule> transcriptionModuleOrNull(SpeechRecognizer& recognizer,
                                                                     const SpeechLocale& locale) {
    try {
        return recognizer.makeTranscriptionModule(locale, SpeechTranscriberPreset::transcription);
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Reads the module's results to their end; the final, non-empty ones make the transcript.
Task<std::string> collectResults(std::shared_ptr<SpeechTranscriptionModule> module) {
    std::string transcript;
    while (auto result = co_await module->nextResult()) {
        co_await checkCancellation();
        if (!result->isFinal || result->text.empty()) continue;
        // The engine is outside input: its text must be UTF-8 before the core sees it.
        if (auto offset = text::firstInvalidUtf8Offset(result->text)) {
            throw LocalDictationError::speechRecognitionFailed(
                text::InvalidUtf8Error("音声認識の結果", *offset).what());
        }
        transcript += result->text;
    }
    co_return transcript;
}

Task<void> finishAnalyzerNow(std::shared_ptr<SpeechAnalyzer> analyzer) {
    try {
        co_await analyzer->cancelAndFinishNow();
    } catch (...) {
        // Stopping is best effort; the failure that got us here is what the caller sees.
    }
}

// Feeds the file, closes the analysis and waits for the collector's text.
Task<std::string> analyzeFile(std::shared_ptr<SpeechAnalyzer> analyzer, std::shared_ptr<SpeechAudioFile> file,
                              TaskHandle<std::string> collector) {
    const CancellationToken token = co_await currentCancellation();
    Executor& executor = co_await currentExecutor();
    // The collector is a task of its own; awaiting it does not pass our cancellation on.
    auto forwardCancellation = token.onCancel([collector] { collector.cancel(); });

    std::exception_ptr failure;
    try {
        const std::optional<Duration> lastSample = co_await analyzer->analyzeSequence(file);
        if (lastSample) {
            co_await analyzer->finalizeAndFinish(*lastSample);
        } else {
            co_await analyzer->cancelAndFinishNow();
        }
        co_return co_await collector;
    } catch (...) {
        failure = std::current_exception();
    }
    if (token.isCancelled()) {
        collector.cancel();
        // Not awaited: a cancelled analysis must let the race end now.
        spawn(executor, finishAnalyzerNow(analyzer));
    }
    std::rethrow_exception(failure);
}

}  // namespace

Task<std::string> LocalSpeechTranscriber::transcribe(std::filesystem::path audioFileURL, std::string localeIdentifier,
                                                     std::vector<std::string> contextualTerms) {
    // An engine that cannot answer these queries fails the recognition with its reason.
    std::optional<SpeechLocale> locale;
    std::exception_ptr queryFailure;
    try {
        locale = co_await recognizer_.supportedLocale(localeIdentifier);
    } catch (...) {
        queryFailure = std::current_exception();
    }
    if (queryFailure) {
        // An engine interrupted by our cancellation may report it as some other failure.
        co_await checkCancellation();
        rethrowAsRecognitionFailure(queryFailure);
    }
    if (!locale) {
        throw LocalDictationError::speechRecognitionFailed("言語「" + localeIdentifier +
                                                           "」はこの PC でサポートされていません");
    }
    std::shared_ptr<SpeechTranscriptionModule> module =
        recognizer_.makeTranscriptionModule(*locale, SpeechTranscriberPreset::transcription);

    bool installed = false;
    try {
        installed = co_await isLocaleInstalled(*locale, *module, std::nullopt);
    } catch (...) {
        queryFailure = std::current_exception();
    }
    if (queryFailure) {
        co_await checkCancellation();
        rethrowAsRecognitionFailure(queryFailure);
    }
    if (!installed) {
        throw LocalDictationError::speechModelNotInstalled(localeIdentifier.starts_with("en") ? "英語" : "日本語");
    }

    // Reserving keeps the model from being removed while we rely on it; not having it
    // reserved does not stop this recognition.
    std::exception_ptr reservationFailure;
    try {
        const std::vector<SpeechLocale> reserved = co_await recognizer_.reservedLocales();
        if (!containsIdentifier(reserved, locale->identifier)) co_await recognizer_.reserve(*locale);
    } catch (...) {
        reservationFailure = std::current_exception();
    }
    if (reservationFailure && isCancellation(reservationFailure)) std::rethrow_exception(reservationFailure);

    AnalysisContext context;
    if (!contextualTerms.empty()) {
        context.contextualStrings[ContextualStringsTag::general] = std::move(contextualTerms);
    }
    std::shared_ptr<SpeechAnalyzer> analyzer = recognizer_.makeAnalyzer(
        {module}, SpeechAnalyzerOptions{AnalyzerPriority::userInitiated, ModelRetention::lingering});
    co_await analyzer->setContext(std::move(context));

    std::shared_ptr<SpeechAudioFile> file = recognizer_.openAudioFile(audioFileURL);

    Executor& executor = co_await currentExecutor();
    TaskHandle<std::string> collector = spawn(executor, collectResults(module));

    std::optional<std::string> transcript;
    std::exception_ptr failure;
    try {
        transcript = co_await race(
            analyzeFile(analyzer, file, collector),
            failAfter<std::string>(recognitionTimeLimit,
                                   std::make_exception_ptr(LocalDictationError::timedOut(timedOutMessage))));
        if (!transcript) {
            failure = std::make_exception_ptr(LocalDictationError::speechRecognitionFailed(noResultMessage));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return std::move(*transcript);

    collector.cancel();
    co_await finishAnalyzerNow(analyzer);
    rethrowAsRecognitionFailure(failure);
}

Task<bool> LocalSpeechTranscriber::isLocaleInstalled(const SpeechLocale& locale,
                                                     const SpeechTranscriptionModule& module,
                                                     std::optional<std::vector<SpeechLocale>> cachedInstalledLocales) {
    // No co_await inside ?: (see the g++ 12 note in task.h).
    std::vector<SpeechLocale> installed;
    if (cachedInstalledLocales) {
        installed = std::move(*cachedInstalledLocales);
    } else {
        installed = co_await recognizer_.installedLocales();
    }
    if (containsIdentifier(installed, locale.identifier)) co_return true;
    const AssetStatus status = co_await recognizer_.assetStatus(module);
    co_return status == AssetStatus::installed;
}

Task<SpeechModelStatus> LocalSpeechTranscriber::checkModelStatus() {
    // Each query on its own: an engine that cannot answer one says "no" to it, and the
    // status is still reported. Cancellation still comes out as cancellation.
    auto guarded = []<class T>(Task<T> query, T fallback) -> Task<T> {
        std::exception_ptr failure;
        try {
            co_return co_await std::move(query);
        } catch (...) {
            failure = std::current_exception();
        }
        if (isCancellation(failure)) std::rethrow_exception(failure);
        // An engine interrupted by our cancellation may report it as some other failure.
        co_await checkCancellation();
        co_return fallback;
    };

    const auto japanese = co_await guarded(recognizer_.supportedLocale(japaneseLocaleIdentifier),
                                           std::optional<SpeechLocale>());
    const auto english = co_await guarded(recognizer_.supportedLocale(englishLocaleIdentifier),
                                          std::optional<SpeechLocale>());
    const auto installed = co_await guarded(recognizer_.installedLocales(), std::vector<SpeechLocale>());

    SpeechModelStatus status;
    status.japaneseSupported = japanese.has_value();
    status.englishSupported = english.has_value();
    if (japanese) {
        auto module = transcriptionModuleOrNull(recognizer_, *japanese);
        if (module) status.japaneseInstalled = co_await guarded(isLocaleInstalled(*japanese, *module, installed), false);
    }
    if (english) {
        auto module = transcriptionModuleOrNull(recognizer_, *english);
        if (module) status.englishInstalled = co_await guarded(isLocaleInstalled(*english, *module, installed), false);
    }
    co_return status;
}

Task<void> LocalSpeechTranscriber::downloadModel(std::string localeIdentifier) {
    const std::optional<SpeechLocale> locale = co_await recognizer_.supportedLocale(localeIdentifier);
    if (!locale) {
        throw LocalDictationError::speechRecognitionFailed("言語「" + localeIdentifier + "」はサポートされていません");
    }
    auto module = recognizer_.makeTranscriptionModule(*locale, SpeechTranscriberPreset::transcription);
    const AssetStatus status = co_await recognizer_.assetStatus(*module);
    if (status == AssetStatus::installed) co_return;

    std::unique_ptr<AssetInstallationRequest> request = co_await recognizer_.assetInstallationRequest(*module);
    if (request) co_await request->downloadAndInstall();

    std::exception_ptr reservationFailure;
    try {
        co_await recognizer_.reserve(*locale);
    } catch (...) {
        reservationFailure = std::current_exception();
    }
    if (reservationFailure && isCancellation(reservationFailure)) std::rethrow_exception(reservationFailure);
}

}  // namespace nupo
