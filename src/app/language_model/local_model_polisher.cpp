#include "app/language_model/local_model_polisher.h"

#include <exception>
#include <utility>

#include "core/async/race.h"
#include "core/async/sleep.h"
#include "core/dictionary/dictionary_matching.h"
#include "core/pipeline/local_dictation_error.h"
#include "core/prompting/local_prompt_builder.h"
#include "core/text/text.h"

namespace nupo {

namespace {

constexpr const char* timedOutMessage = "内蔵 AI の処理が時間内に完了しませんでした";
constexpr const char* noResponseMessage = "応答を取得できませんでした";
constexpr const char* rejectedTranslationMessage = "一部の文を翻訳できませんでした";

// Lines of `text` cut at every line-break scalar; a CR LF pair leaves an empty line between.
std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::u32string current;
    for (char32_t scalar : text::toScalars(text)) {
        if (text::isMember(scalar, text::CharSet::newlines)) {
            lines.push_back(text::fromScalars(current));
            current.clear();
        } else {
            current.push_back(scalar);
        }
    }
    lines.push_back(text::fromScalars(current));
    return lines;
}

Task<std::string> askModel(LanguageModel& model, std::string instructions, std::string prompt,
                           GenerationOptions options) {
    // A fresh conversation per request: earlier chunks must not colour later answers.
    auto session = model.makeSession(std::move(instructions));
    std::string answer = co_await session->respond(std::move(prompt), options);
    // The engine is outside input: an answer that is not UTF-8 is a failed generation.
    if (auto offset = text::firstInvalidUtf8Offset(answer)) {
        throw LanguageModelGenerationError(LanguageModelGenerationError::Kind::other,
                                           text::InvalidUtf8Error("内蔵 AI の応答", *offset).what());
    }
    co_return answer;
}

}  // namespace

// ---- PrewarmSessionHolder -----------------------------------------------------------------

PrewarmSessionHolder::~PrewarmSessionHolder() {
    std::lock_guard lock(mutex_);
    dropSessionLocked();
}

void PrewarmSessionHolder::prewarm(std::optional<std::string> instructions) {
    std::lock_guard lock(mutex_);
    if (!model_.availability().isAvailable()) {
        dropSessionLocked();
        return;
    }
    auto session = model_.makeSession(std::move(instructions));
    session->prewarm();
    // A warm-up of the replaced session that is still loading is not waited for.
    dropSessionLocked();
    session_ = std::move(session);
}

void PrewarmSessionHolder::dropSessionLocked() {
    if (!session_) return;
    session_->cancel();
    session_.reset();
}

bool PrewarmSessionHolder::hasSession() const {
    std::lock_guard lock(mutex_);
    return session_ != nullptr;
}

// ---- LocalModelPolisher -------------------------------------------------------------------

LocalModelPolisher::LocalModelPolisher(LanguageModel& model) : model_(model), prewarmHolder_(model) {}

const GenerationOptions& LocalModelPolisher::cleanupGenerationOptions() {
    static const GenerationOptions options{0.0, std::nullopt};
    return options;
}

const GenerationOptions& LocalModelPolisher::translationGenerationOptions() {
    static const GenerationOptions options{0.2, std::nullopt};
    return options;
}

LanguageModelAvailability LocalModelPolisher::mapAvailability(const EngineAvailability& availability) {
    using State = EngineAvailability::State;
    switch (availability.state) {
        case State::available: return availability::Available{};
        case State::notConfigured: return availability::NotEnabled{};
        case State::loading: return availability::ModelNotReady{};
        case State::unavailable: break;
    }
    // The engine knows best why (the server is not reachable, the model is missing…).
    if (!availability.reason.empty()) return availability::Unavailable{availability.reason};
    return availability::Unavailable{"現在利用できません"};
}

LanguageModelAvailability LocalModelPolisher::availability() {
    // An engine that cannot even say whether it is there counts as unavailable for another
    // reason: callers (the self-check, the settings window) expect an answer, not an error.
    // Return from inside the try, not through a fallback variable: see the g++ 12 note in
    // task.h.
    try {
        return mapAvailability(model_.availability());
    } catch (const std::exception&) {
    }
    return mapAvailability(EngineAvailability::unavailable());
}

Task<std::string> LocalModelPolisher::polishEnglish(std::string text, std::vector<DictionaryEntry> entries) {
    std::vector<std::string> protectedTerms = DictionaryMatching::protectedTerms(entries);
    InstructionsBuilder instructions = [entries](std::string_view chunk) {
        return LocalPromptBuilder::buildEnglishCleanupInstructions(entries, chunk);
    };
    std::string result = co_await runParagraphChunked(std::move(text), cleanupGenerationOptions(), false,
                                                      std::move(protectedTerms), std::move(instructions));
    co_return result;
}

Task<std::string> LocalModelPolisher::translateToEnglish(std::string text,
                                                         std::vector<DictionaryEntry> entries) {
    InstructionsBuilder instructions = [entries](std::string_view chunk) {
        return LocalPromptBuilder::buildTranslateToEnglishInstructions(entries, chunk);
    };
    std::string result = co_await runParagraphChunked(std::move(text), translationGenerationOptions(), true,
                                                      {}, std::move(instructions));
    co_return result;
}

Task<std::string> LocalModelPolisher::runParagraphChunked(std::string text, GenerationOptions options,
                                                          bool isTranslation,
                                                          std::vector<std::string> protectedTerms,
                                                          InstructionsBuilder buildInstructions) {
    const LanguageModelAvailability current = availability();
    if (!isAvailable(current)) {
        throw LocalDictationError::languageModelUnavailable(statusDescription(current));
    }

    const std::string_view trimmed = text::trimView(text, text::CharSet::whitespaceAndNewlines);
    if (trimmed.empty()) co_return std::string();

    std::vector<std::string> outputLines;
    for (const std::string& rawLine : splitLines(trimmed)) {
        const std::string_view line = text::trimView(rawLine, text::CharSet::whitespace);
        if (line.empty()) {
            outputLines.emplace_back();
            continue;
        }
        std::string lineOutput;
        bool firstChunk = true;
        for (const std::string& chunk : LocalPromptBuilder::splitIntoChunks(line, maxChunkCharacters)) {
            co_await checkCancellation();

            std::string instructions = buildInstructions(chunk);
            std::string prompt = LocalPromptBuilder::wrapTranscriptForPrompt(chunk);
            std::optional<std::string> answer;
            std::exception_ptr failure;
            try {
                answer = co_await respondWithTimeout(model_, std::move(instructions), std::move(prompt),
                                                     options, requestTimeLimit);
            } catch (...) {
                failure = std::current_exception();
            }

            std::string chunkOutput;
            if (failure) {
                if (isCancellation(failure)) std::rethrow_exception(failure);
                if (isTranslation) std::rethrow_exception(mapTranslationError(failure));
                chunkOutput = LocalPromptBuilder::removeObviousFillers(chunk, true, protectedTerms);
            } else {
                std::string cleaned = LocalPromptBuilder::cleanModelOutput(*answer, chunk);
                if (cleaned.empty() ||
                    LocalPromptBuilder::isSuspiciousOutput(cleaned, chunk, isTranslation)) {
                    if (isTranslation) {
                        throw LocalDictationError::englishTranslationFailed(rejectedTranslationMessage);
                    }
                    chunkOutput = LocalPromptBuilder::removeObviousFillers(chunk, true, protectedTerms);
                } else {
                    chunkOutput = std::move(cleaned);
                }
            }
            if (!firstChunk) lineOutput += ' ';
            lineOutput += chunkOutput;
            firstChunk = false;
        }
        outputLines.push_back(text::trim(lineOutput, text::CharSet::whitespace));
    }

    std::string joined;
    for (std::size_t i = 0; i < outputLines.size(); ++i) {
        if (i > 0) joined += '\n';
        joined += outputLines[i];
    }
    co_return text::trim(joined, text::CharSet::whitespaceAndNewlines);
}

Task<std::string> LocalModelPolisher::respondWithTimeout(LanguageModel& model, std::string instructions,
                                                         std::string prompt, GenerationOptions options,
                                                         Duration timeout) {
    auto result =
        co_await race(askModel(model, std::move(instructions), std::move(prompt), options),
                      failAfter<std::string>(
                          timeout, std::make_exception_ptr(LocalDictationError::timedOut(timedOutMessage))));
    if (!result) throw LocalDictationError::polishingFailed(noResponseMessage);
    co_return std::move(*result);
}

std::exception_ptr LocalModelPolisher::mapTranslationError(std::exception_ptr failure) {
    using Kind = LanguageModelGenerationError::Kind;
    try {
        std::rethrow_exception(failure);
    } catch (const LocalDictationError&) {
        return failure;
    } catch (const LanguageModelGenerationError& error) {
        const char* message = nullptr;
        switch (error.kind()) {
            case Kind::contextWindowExceeded: message = "文字数が上限を超えました"; break;
            case Kind::contentFiltered:
                message = "表現がモデルの制限に該当したため処理できませんでした";
                break;
            case Kind::unsupportedLanguage: message = "未対応の言語が含まれています"; break;
            case Kind::serverBusy: message = "内蔵 AI が混雑しています。少し待って再試行してください"; break;
            case Kind::refused: message = "モデルが翻訳をスキップしました"; break;
            case Kind::other: break;
        }
        return std::make_exception_ptr(LocalDictationError::englishTranslationFailed(
            message ? std::string(message) : std::string(error.what())));
    } catch (...) {
        return failure;
    }
}

}  // namespace nupo
