#include "platform/fake/fake_speech_recognizer.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <stdexcept>
#include <utility>

#include "core/async/sleep.h"
#include "core/async/spawn.h"
#include "platform/fake/async_signal.h"

namespace nupo::fake {

namespace {

bool containsLanguage(const std::vector<std::string>& identifiers, const std::string& code) {
    return std::any_of(identifiers.begin(), identifiers.end(), [&](const std::string& identifier) {
        return FakeSpeechRecognizer::languageCode(identifier) == code;
    });
}

// A zero delay runs on: a timer would wait for the test to move the clock.
Task<void> pause(Duration d) {
    if (d > Duration::zero()) co_await sleep(d);
}

// What a transcription and its timeline share.
struct Sequence {
    std::deque<SpeechTranscriptionResult> queue;
    bool ended = false;
    std::optional<std::string> failure;
    AsyncSignal changed;

    void deliver(SpeechTranscriptionResult result) {
        if (ended) return;
        queue.push_back(std::move(result));
        changed.notifyAll();
    }
    void end(bool dropPending, std::optional<std::string> why) {
        if (ended) return;
        if (dropPending) queue.clear();
        ended = true;
        failure = std::move(why);
        changed.notifyAll();
    }
};

}  // namespace

class FakeSpeechRecognizer::Transcription final : public SpeechTranscription {
public:
    Transcription(FakeSpeechRecognizer& owner, Executor& executor)
        : owner_(owner), sequence_(std::make_shared<Sequence>()) {
        ++owner_.transcriptionsAlive;
        ++owner_.analysesRunning;
        std::vector<ScriptedSpeechResult> timeline = owner_.results;
        std::stable_sort(timeline.begin(), timeline.end(),
                         [](const auto& a, const auto& b) { return a.at < b.at; });
        timeline_ = spawn(executor, play(owner_, sequence_, std::move(timeline), executor.now()));
    }
    ~Transcription() override {
        timeline_.cancel();
        --owner_.transcriptionsAlive;
    }

    Task<std::optional<SpeechTranscriptionResult>> nextResult() override {
        for (;;) {
            if (!sequence_->queue.empty()) {
                auto result = std::move(sequence_->queue.front());
                sequence_->queue.pop_front();
                co_return result;
            }
            if (sequence_->failure) throw std::runtime_error(*sequence_->failure);
            if (sequence_->ended) co_return std::nullopt;
            try {
                co_await sequence_->changed.wait();
            } catch (const CancellationError&) {
                ++owner_.waitCancellations;
                throw;
            }
        }
    }

    void cancel() override {
        owner_.calls.push_back("cancel");
        ++owner_.cancelCalls;
        timeline_.cancel();
        sequence_->end(true, std::nullopt);
    }

private:
    static Task<void> play(FakeSpeechRecognizer& owner, std::shared_ptr<Sequence> sequence,
                           std::vector<ScriptedSpeechResult> timeline, Instant start) {
        Executor& executor = co_await currentExecutor();
        try {
            for (auto& scripted : timeline) {
                co_await pause(start + scripted.at - executor.now());
                sequence->deliver(std::move(scripted.result));
            }
            co_await pause(start + owner.analysisDuration - executor.now());
            if (owner.analysisHangs) {
                AsyncSignal never;
                co_await never.wait();
            }
        } catch (const CancellationError&) {
            --owner.analysesRunning;
            throw;
        }
        --owner.analysesRunning;
        sequence->end(false, owner.resultSequenceFailure);
    }

    FakeSpeechRecognizer& owner_;
    std::shared_ptr<Sequence> sequence_;
    TaskHandle<void> timeline_;
};

std::string FakeSpeechRecognizer::languageCode(const std::string& identifier) {
    std::string code;
    for (char c : identifier) {
        if (c == '-' || c == '_') break;
        code.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return code;
}

int FakeSpeechRecognizer::callCount(const std::string& prefix) const {
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const std::string& call) {
        return call.compare(0, prefix.size(), prefix) == 0;
    }));
}

Task<std::vector<SpeechLanguage>> FakeSpeechRecognizer::supportedLanguages() {
    calls.push_back("supportedLanguages");
    if (supportedLanguagesFailure) throw std::runtime_error(*supportedLanguagesFailure);
    std::vector<SpeechLanguage> languages;
    for (const auto& identifier : supportedIdentifiers) {
        SpeechLanguage language{languageCode(identifier)};
        if (std::find(languages.begin(), languages.end(), language) == languages.end())
            languages.push_back(language);
    }
    co_return languages;
}

Task<SpeechModelState> FakeSpeechRecognizer::modelState(SpeechLanguage language) {
    calls.push_back("modelState " + language.code);
    if (modelStateFailure) throw std::runtime_error(*modelStateFailure);
    if (auto it = modelStates.find(language.code); it != modelStates.end()) co_return it->second;
    co_return containsLanguage(installedIdentifiers, language.code) ? SpeechModelState::installed
                                                                    : SpeechModelState::notInstalled;
}

Task<void> FakeSpeechRecognizer::installModel(SpeechLanguage language,
                                              SpeechModelInstallObserver onProgress) {
    calls.push_back("installModel " + language.code);
    modelStates[language.code] = SpeechModelState::installing;
    const Duration step = installDuration / static_cast<int>(installProgress.size() + 1);
    try {
        for (const auto& progress : installProgress) {
            co_await pause(step);
            progressReported.push_back(progress);
            if (onProgress) onProgress(progress);
        }
        co_await pause(step);
    } catch (const CancellationError&) {
        modelStates.erase(language.code);
        throw;
    }
    if (installFailure) {
        modelStates.erase(language.code);
        throw std::runtime_error(*installFailure);
    }
    modelStates.erase(language.code);
    if (!containsLanguage(installedIdentifiers, language.code)) installedIdentifiers.push_back(language.code);
}

Task<std::shared_ptr<SpeechTranscription>> FakeSpeechRecognizer::startTranscription(
    SpeechTranscriptionRequest request) {
    calls.push_back("startTranscription " + request.language.code + " " + request.audioFile.string());
    requests.push_back(request);
    if (startFailure) throw std::runtime_error(*startFailure);
    Executor& executor = co_await currentExecutor();
    co_return std::make_shared<Transcription>(*this, executor);
}

}  // namespace nupo::fake
