#pragma once
// Every way a dictation can fail, each with the sentence the user reads.

#include <exception>
#include <string>
#include <variant>

namespace nupo {

class LocalDictationError : public std::exception {
public:
    struct SpeechModelNotInstalled {
        std::string localeDisplayName;
        bool operator==(const SpeechModelNotInstalled&) const = default;
    };
    struct SpeechRecognitionFailed {
        std::string detail;
        bool operator==(const SpeechRecognitionFailed&) const = default;
    };
    struct LanguageModelUnavailable {
        std::string detail;
        bool operator==(const LanguageModelUnavailable&) const = default;
    };
    struct PolishingFailed {
        std::string detail;
        bool operator==(const PolishingFailed&) const = default;
    };
    struct EnglishTranslationFailed {
        std::string detail;
        bool operator==(const EnglishTranslationFailed&) const = default;
    };
    struct TimedOut {
        std::string detail;
        bool operator==(const TimedOut&) const = default;
    };
    struct EmptyTranscript {
        bool operator==(const EmptyTranscript&) const = default;
    };
    using Reason = std::variant<SpeechModelNotInstalled, SpeechRecognitionFailed, LanguageModelUnavailable,
                                PolishingFailed, EnglishTranslationFailed, TimedOut, EmptyTranscript>;

    explicit LocalDictationError(Reason reason);

    static LocalDictationError speechModelNotInstalled(std::string localeDisplayName);
    static LocalDictationError speechRecognitionFailed(std::string detail);
    static LocalDictationError languageModelUnavailable(std::string detail);
    static LocalDictationError polishingFailed(std::string detail);
    static LocalDictationError englishTranslationFailed(std::string detail);
    static LocalDictationError timedOut(std::string detail);
    static LocalDictationError emptyTranscript();

    const Reason& reason() const noexcept { return reason_; }
    template <class Case>
    bool is() const noexcept {
        return std::holds_alternative<Case>(reason_);
    }

    // The user-facing message.
    const std::string& errorDescription() const noexcept { return message_; }
    const std::string& message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

    bool operator==(const LocalDictationError& other) const { return reason_ == other.reason_; }

private:
    Reason reason_;
    std::string message_;
};

}  // namespace nupo
