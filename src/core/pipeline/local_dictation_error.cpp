#include "core/pipeline/local_dictation_error.h"

#include <string_view>
#include <utility>

namespace nupo {

namespace {

// The full sentence when there is no detail, otherwise the prefix, the detail and "）。".
std::string sentenceOrPrefixed(std::string_view sentence, std::string_view prefix,
                               const std::string& detail) {
    if (detail.empty()) return std::string(sentence);
    std::string message(prefix);
    message += detail;
    message += "）。";
    return message;
}

struct MessageOf {
    std::string operator()(const LocalDictationError::SpeechModelNotInstalled& e) const {
        return e.localeDisplayName +
               "のオフライン音声認識モデルが未導入です。設定画面の「権限・AI "
               "状態」からダウンロードしてください。";
    }
    std::string operator()(const LocalDictationError::SpeechRecognitionFailed& e) const {
        return sentenceOrPrefixed("音声の文字起こしに失敗しました。", "音声の文字起こしに失敗しました（",
                                  e.detail);
    }
    std::string operator()(const LocalDictationError::LanguageModelUnavailable& e) const { return e.detail; }
    std::string operator()(const LocalDictationError::PolishingFailed& e) const {
        return sentenceOrPrefixed("内蔵 AI での文章整形に失敗しました。",
                                  "内蔵 AI での文章整形に失敗しました（", e.detail);
    }
    std::string operator()(const LocalDictationError::EnglishTranslationFailed& e) const {
        return sentenceOrPrefixed("英語モードの変換に失敗しました。", "英語モードの変換に失敗しました（",
                                  e.detail);
    }
    std::string operator()(const LocalDictationError::TimedOut& e) const {
        return e.detail.empty() ? std::string("処理が時間内に完了しませんでした。") : e.detail;
    }
    std::string operator()(const LocalDictationError::EmptyTranscript&) const {
        return "音声が聞き取れませんでした。";
    }
};

}  // namespace

LocalDictationError::LocalDictationError(Reason reason)
    : reason_(std::move(reason)), message_(std::visit(MessageOf{}, reason_)) {}

LocalDictationError LocalDictationError::speechModelNotInstalled(std::string localeDisplayName) {
    return LocalDictationError(SpeechModelNotInstalled{std::move(localeDisplayName)});
}
LocalDictationError LocalDictationError::speechRecognitionFailed(std::string detail) {
    return LocalDictationError(SpeechRecognitionFailed{std::move(detail)});
}
LocalDictationError LocalDictationError::languageModelUnavailable(std::string detail) {
    return LocalDictationError(LanguageModelUnavailable{std::move(detail)});
}
LocalDictationError LocalDictationError::polishingFailed(std::string detail) {
    return LocalDictationError(PolishingFailed{std::move(detail)});
}
LocalDictationError LocalDictationError::englishTranslationFailed(std::string detail) {
    return LocalDictationError(EnglishTranslationFailed{std::move(detail)});
}
LocalDictationError LocalDictationError::timedOut(std::string detail) {
    return LocalDictationError(TimedOut{std::move(detail)});
}
LocalDictationError LocalDictationError::emptyTranscript() { return LocalDictationError(EmptyTranscript{}); }

}  // namespace nupo
