#include "platform/fake/fake_speech_recognizer.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <utility>

#include "core/async/sleep.h"

namespace nupo::fake {

namespace {

std::string canonicalIdentifier(const std::string& identifier) {
    std::string out;
    out.reserve(identifier.size());
    for (char c : identifier) {
        out.push_back(c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return out;
}

bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// A zero delay runs on: a timer would wait for the test to move the clock.
Task<void> pause(Duration d) {
    if (d > Duration::zero()) co_await sleep(d);
}

std::string secondsText(Duration d) {
    return std::to_string(std::chrono::duration<double>(d).count());
}

}  // namespace

// ---- Module -----------------------------------------------------------------------------

class FakeSpeechRecognizer::Module final : public SpeechTranscriptionModule {
public:
    Module(FakeSpeechRecognizer& owner, SpeechLocale locale) : owner_(owner), locale_(std::move(locale)) {
        ++owner_.modulesAlive;
    }
    ~Module() override { --owner_.modulesAlive; }

    SpeechLocale locale() const override { return locale_; }

    Task<std::optional<SpeechTranscriptionResult>> nextResult() override {
        for (;;) {
            if (!queue_.empty()) {
                auto result = std::move(queue_.front());
                queue_.pop_front();
                co_return result;
            }
            if (failure_) throw std::runtime_error(*failure_);
            if (ended_) co_return std::nullopt;
            try {
                co_await changed_.wait();
            } catch (const CancellationError&) {
                ++owner_.collectorCancellations;
                throw;
            }
        }
    }

    void deliver(SpeechTranscriptionResult result) {
        if (ended_) return;
        queue_.push_back(std::move(result));
        changed_.notifyAll();
    }

    // Ends the sequence; `dropPending` throws away results not yet read.
    void end(bool dropPending, std::optional<std::string> failure) {
        if (ended_) return;
        if (dropPending) queue_.clear();
        ended_ = true;
        failure_ = std::move(failure);
        changed_.notifyAll();
    }

private:
    FakeSpeechRecognizer& owner_;
    SpeechLocale locale_;
    std::deque<SpeechTranscriptionResult> queue_;
    bool ended_ = false;
    std::optional<std::string> failure_;
    AsyncSignal changed_;
};

// ---- Audio file -------------------------------------------------------------------------

class FakeSpeechRecognizer::AudioFile final : public SpeechAudioFile {
public:
    explicit AudioFile(std::filesystem::path path) : path_(std::move(path)) {}
    const std::filesystem::path& path() const override { return path_; }

private:
    std::filesystem::path path_;
};

// ---- Analyzer ---------------------------------------------------------------------------

class FakeSpeechRecognizer::Analyzer final : public SpeechAnalyzer {
public:
    Analyzer(FakeSpeechRecognizer& owner, std::vector<std::shared_ptr<SpeechTranscriptionModule>> modules)
        : owner_(owner), modules_(std::move(modules)) {
        pending_ = owner_.results;
        std::stable_sort(pending_.begin(), pending_.end(),
                         [](const auto& a, const auto& b) { return a.at < b.at; });
    }

    Task<void> setContext(AnalysisContext context) override {
        owner_.calls.push_back("setContext");
        owner_.contexts.push_back(std::move(context));
        if (owner_.setContextFailure) throw std::runtime_error(*owner_.setContextFailure);
        co_return;
    }

    Task<std::optional<Duration>> analyzeSequence(std::shared_ptr<SpeechAudioFile> file) override {
        owner_.calls.push_back("analyzeSequence " + file->path().string());
        ++owner_.analysesRunning;
        Executor& executor = co_await currentExecutor();
        const Instant start = executor.now();
        try {
            while (!pending_.empty() && (owner_.analysisHangs || pending_.front().at <= owner_.analysisDuration)) {
                co_await pause(start + pending_.front().at - executor.now());
                deliverFront();
            }
            co_await pause(start + owner_.analysisDuration - executor.now());
            if (owner_.analysisHangs) co_await never_.wait();
        } catch (const CancellationError&) {
            --owner_.analysesRunning;
            ++owner_.analysisCancellations;
            throw;
        }
        --owner_.analysesRunning;
        if (owner_.analysisFailure) throw std::runtime_error(*owner_.analysisFailure);
        co_return owner_.lastSampleTime;
    }

    Task<void> finalizeAndFinish(Duration lastSample) override {
        owner_.calls.push_back("finalizeAndFinish " + secondsText(lastSample));
        owner_.finalizedThrough.push_back(lastSample);
        try {
            co_await pause(owner_.finalizeDuration);
            if (owner_.finalizeHangs) co_await never_.wait();
        } catch (const CancellationError&) {
            ++owner_.finalizeCancellations;
            throw;
        }
        while (!pending_.empty()) deliverFront();
        endAll(false, owner_.resultSequenceFailure);
    }

    Task<void> cancelAndFinishNow() override {
        owner_.calls.push_back("cancelAndFinishNow");
        ++owner_.cancelAndFinishNowCalls;
        pending_.clear();
        endAll(true, std::nullopt);
        co_return;
    }

private:
    void deliverFront() {
        auto result = std::move(pending_.front().result);
        pending_.erase(pending_.begin());
        for (auto& module : modules_) {
            if (auto* fake = dynamic_cast<Module*>(module.get())) fake->deliver(result);
        }
    }

    void endAll(bool dropPending, const std::optional<std::string>& failure) {
        for (auto& module : modules_) {
            if (auto* fake = dynamic_cast<Module*>(module.get())) fake->end(dropPending, failure);
        }
    }

    FakeSpeechRecognizer& owner_;
    std::vector<std::shared_ptr<SpeechTranscriptionModule>> modules_;
    std::vector<ScriptedSpeechResult> pending_;
    AsyncSignal never_;
};

// ---- Installation -----------------------------------------------------------------------

class FakeSpeechRecognizer::InstallationRequest final : public AssetInstallationRequest {
public:
    InstallationRequest(FakeSpeechRecognizer& owner, std::string identifier)
        : owner_(owner), identifier_(std::move(identifier)) {}

    Task<void> downloadAndInstall() override {
        owner_.calls.push_back("downloadAndInstall " + identifier_);
        co_await pause(owner_.installDuration);
        if (owner_.installFailure) throw std::runtime_error(*owner_.installFailure);
        if (!contains(owner_.installedIdentifiers, identifier_)) owner_.installedIdentifiers.push_back(identifier_);
        owner_.assetStatuses[identifier_] = AssetStatus::installed;
    }

private:
    FakeSpeechRecognizer& owner_;
    std::string identifier_;
};

// ---- Recognizer -------------------------------------------------------------------------

bool FakeSpeechRecognizer::equivalentIdentifiers(const std::string& a, const std::string& b) {
    return canonicalIdentifier(a) == canonicalIdentifier(b);
}

int FakeSpeechRecognizer::callCount(const std::string& prefix) const {
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const std::string& call) {
        return call.compare(0, prefix.size(), prefix) == 0;
    }));
}

Task<std::optional<SpeechLocale>> FakeSpeechRecognizer::supportedLocale(std::string identifier) {
    calls.push_back("supportedLocale " + identifier);
    if (contains(supportedLocaleFailures, identifier)) throw std::runtime_error("locale query failed");
    for (const auto& supported : supportedIdentifiers) {
        if (equivalentIdentifiers(supported, identifier)) co_return SpeechLocale{supported};
    }
    co_return std::nullopt;
}

Task<std::vector<SpeechLocale>> FakeSpeechRecognizer::installedLocales() {
    calls.push_back("installedLocales");
    if (installedLocalesFailure) throw std::runtime_error(*installedLocalesFailure);
    std::vector<SpeechLocale> locales;
    for (const auto& identifier : installedIdentifiers) locales.push_back(SpeechLocale{identifier});
    co_return locales;
}

std::shared_ptr<SpeechTranscriptionModule> FakeSpeechRecognizer::makeTranscriptionModule(
    const SpeechLocale& locale, SpeechTranscriberPreset preset) {
    calls.push_back("makeTranscriptionModule " + locale.identifier);
    presets.push_back(preset);
    if (makeModuleFailure) throw std::runtime_error(*makeModuleFailure);
    return std::make_shared<Module>(*this, locale);
}

Task<AssetStatus> FakeSpeechRecognizer::assetStatus(const SpeechTranscriptionModule& module) {
    const std::string identifier = module.locale().identifier;
    calls.push_back("assetStatus " + identifier);
    if (assetStatusFailure) throw std::runtime_error(*assetStatusFailure);
    if (auto it = assetStatuses.find(identifier); it != assetStatuses.end()) co_return it->second;
    if (contains(installedIdentifiers, identifier)) co_return AssetStatus::installed;
    if (contains(supportedIdentifiers, identifier)) co_return AssetStatus::supported;
    co_return AssetStatus::unsupported;
}

Task<std::vector<SpeechLocale>> FakeSpeechRecognizer::reservedLocales() {
    calls.push_back("reservedLocales");
    if (reservedLocalesFailure) throw std::runtime_error(*reservedLocalesFailure);
    std::vector<SpeechLocale> locales;
    for (const auto& identifier : reservedIdentifiers) locales.push_back(SpeechLocale{identifier});
    co_return locales;
}

Task<void> FakeSpeechRecognizer::reserve(SpeechLocale locale) {
    calls.push_back("reserve " + locale.identifier);
    if (reserveFailure) throw std::runtime_error(*reserveFailure);
    if (!contains(reservedIdentifiers, locale.identifier)) {
        reservedIdentifiers.push_back(locale.identifier);
    }
    co_return;
}

Task<std::unique_ptr<AssetInstallationRequest>> FakeSpeechRecognizer::assetInstallationRequest(
    const SpeechTranscriptionModule& module) {
    const std::string identifier = module.locale().identifier;
    calls.push_back("assetInstallationRequest " + identifier);
    if (installationRequestFailure) throw std::runtime_error(*installationRequestFailure);
    if (!installationNeeded) co_return nullptr;
    co_return std::make_unique<InstallationRequest>(*this, identifier);
}

std::shared_ptr<SpeechAnalyzer> FakeSpeechRecognizer::makeAnalyzer(
    std::vector<std::shared_ptr<SpeechTranscriptionModule>> modules, SpeechAnalyzerOptions options) {
    calls.push_back("makeAnalyzer");
    analyzerOptions.push_back(options);
    if (makeAnalyzerFailure) throw std::runtime_error(*makeAnalyzerFailure);
    return std::make_shared<Analyzer>(*this, std::move(modules));
}

std::shared_ptr<SpeechAudioFile> FakeSpeechRecognizer::openAudioFile(const std::filesystem::path& path) {
    calls.push_back("openAudioFile " + path.string());
    if (openFileFailure) throw std::runtime_error(*openFileFailure);
    return std::make_shared<AudioFile>(path);
}

}  // namespace nupo::fake
