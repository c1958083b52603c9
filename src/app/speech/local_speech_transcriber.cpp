#include "app/speech/local_speech_transcriber.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <memory>
#include <utility>

#include "core/async/race.h"
#include "core/async/sleep.h"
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

// Reads the transcription's results to their end; the final, non-empty ones make the
// transcript.
Task<std::string> collectResults(std::shared_ptr<SpeechTranscription> transcription) {
    std::string transcript;
    while (auto result = co_await transcription->nextResult()) {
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

}  // namespace

std::optional<SpeechLanguage> LocalSpeechTranscriber::equivalentLanguage(
    std::string_view localeIdentifier, const std::vector<SpeechLanguage>& supported) {
    // The language subtag decides: the engines recognise languages, not regions.
    std::string code;
    for (char c : localeIdentifier) {
        if (c == '-' || c == '_') break;
        code.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    if (code.empty()) return std::nullopt;
    const auto it = std::find_if(supported.begin(), supported.end(),
                                 [&](const SpeechLanguage& language) { return language.code == code; });
    if (it == supported.end()) return std::nullopt;
    return *it;
}

Task<std::string> LocalSpeechTranscriber::transcribe(std::filesystem::path audioFileURL,
                                                     std::string localeIdentifier,
                                                     std::vector<std::string> contextualTerms) {
    // An engine that cannot answer these queries fails the recognition with its reason.
    std::vector<SpeechLanguage> supported;
    std::exception_ptr queryFailure;
    try {
        supported = co_await recognizer_.supportedLanguages();
    } catch (...) {
        queryFailure = std::current_exception();
    }
    if (queryFailure) {
        // An engine interrupted by our cancellation may report it as some other failure.
        co_await checkCancellation();
        rethrowAsRecognitionFailure(queryFailure);
    }
    const std::optional<SpeechLanguage> language = equivalentLanguage(localeIdentifier, supported);
    if (!language) {
        throw LocalDictationError::speechRecognitionFailed("言語「" + localeIdentifier +
                                                           "」はこの PC でサポートされていません");
    }

    bool installed = false;
    try {
        installed = co_await isLanguageInstalled(*language);
    } catch (...) {
        queryFailure = std::current_exception();
    }
    if (queryFailure) {
        co_await checkCancellation();
        rethrowAsRecognitionFailure(queryFailure);
    }
    if (!installed) {
        throw LocalDictationError::speechModelNotInstalled(localeIdentifier.starts_with("en") ? "英語"
                                                                                              : "日本語");
    }

    // An empty list stays empty: no hints at all, rather than an empty prompt.
    SpeechTranscriptionRequest request{std::move(audioFileURL), *language, std::move(contextualTerms)};
    std::shared_ptr<SpeechTranscription> transcription =
        co_await recognizer_.startTranscription(std::move(request));

    std::optional<std::string> transcript;
    std::exception_ptr failure;
    try {
        transcript = co_await race(
            collectResults(transcription),
            failAfter<std::string>(recognitionTimeLimit,
                                   std::make_exception_ptr(LocalDictationError::timedOut(timedOutMessage))));
        if (!transcript) {
            failure = std::make_exception_ptr(LocalDictationError::speechRecognitionFailed(noResultMessage));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return std::move(*transcript);

    // Timed out, cancelled or failed: the engine stops now (its transfer is aborted).
    transcription->cancel();
    rethrowAsRecognitionFailure(failure);
}

Task<bool> LocalSpeechTranscriber::isLanguageInstalled(const SpeechLanguage& language) {
    const SpeechModelState state = co_await recognizer_.modelState(language);
    co_return state == SpeechModelState::installed;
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

    const auto supported = co_await guarded(recognizer_.supportedLanguages(), std::vector<SpeechLanguage>());
    const std::optional<SpeechLanguage> japanese = equivalentLanguage(japaneseLocaleIdentifier, supported);
    const std::optional<SpeechLanguage> english = equivalentLanguage(englishLocaleIdentifier, supported);

    SpeechModelStatus status;
    status.japaneseSupported = japanese.has_value();
    status.englishSupported = english.has_value();
    // A language that is not supported counts as not installed and is not asked about.
    if (japanese) status.japaneseInstalled = co_await guarded(isLanguageInstalled(*japanese), false);
    if (english) status.englishInstalled = co_await guarded(isLanguageInstalled(*english), false);
    co_return status;
}

Task<void> LocalSpeechTranscriber::downloadModel(std::string localeIdentifier) {
    return downloadModel(std::move(localeIdentifier), SpeechModelInstallObserver());
}

Task<void> LocalSpeechTranscriber::downloadModel(std::string localeIdentifier,
                                                 SpeechModelInstallObserver onProgress) {
    const std::vector<SpeechLanguage> supported = co_await recognizer_.supportedLanguages();
    const std::optional<SpeechLanguage> language = equivalentLanguage(localeIdentifier, supported);
    if (!language) {
        throw LocalDictationError::speechRecognitionFailed("言語「" + localeIdentifier +
                                                           "」はサポートされていません");
    }
    const bool installed = co_await isLanguageInstalled(*language);
    if (installed) co_return;
    co_await recognizer_.installModel(*language, std::move(onProgress));
}

}  // namespace nupo
