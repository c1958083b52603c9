// The dictation run on its own: everything it shows and everything else it needs goes through
// its host, which here writes each call down.

#include "app/shell/dictation_run.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/language_model/local_model_polisher.h"
#include "app/shell/dictation_messages.h"
#include "app/shell/shell_fixture.h"
#include "app/speech/local_speech_transcriber.h"
#include "core/async/worker_pool.h"

namespace nupo::testing {
namespace {

using Lines = std::vector<std::string>;

class RecordingHost final : public DictationRun::Host {
public:
    bool settingsWindowKey = false;
    bool otherEditionRunning = false;
    Lines calls;

    // Consecutive equal lines collapsed, as a person sees them.
    void record(std::string line) {
        if (calls.empty() || calls.back() != line) calls.push_back(std::move(line));
    }
    void showPhase(const AppPhase& phase) override { record("hud " + describePhase(phase)); }
    void showRecordingMode(DictationMode mode) override { record("hud mode " + std::string(rawValue(mode))); }
    void updateStatusIcon(const AppPhase& phase) override { record("icon " + describePhase(phase)); }
    bool isSettingsWindowKey() override { return settingsWindowKey; }
    void openSettingsWindow(SettingsTab tab) override {
        record(tab == SettingsTab::permissions ? "open permissions" : "open other tab");
    }
    void microphoneAccessAnswered() override { record("microphone answered"); }
    bool isOtherEditionRunning() override { return otherEditionRunning; }
    void dictationSucceeded(const DictationOutcome& outcome, DictationMode mode) override {
        record("history " + outcome.finalText + " " + std::string(rawValue(mode)));
    }
};

// Public throughout: the case tables arrange it from outside.
class DictationRunTest : public ShellTest {
public:
    void makeRun() {
        run = std::make_unique<DictationRun>(
            DictationRun::Services{executor, microphone, secureInput, desktop, settings, startSound, prewarm,
                                   dictionary,
                                   std::make_shared<PasteController>(executor, clipboard, nullptr,
                                                                     secureInput, accessibility, keys),
                                   transcriber, polisher, nullptr, root / "tmp"},
            host);
        run->start();
    }

    // Press, hold two seconds, release, and let the processing end.
    void dictateThroughTheRun() {
        desktop.pressTrigger(settings.triggerKey);
        executor.runUntilIdle();
        wait(2.0);
        desktop.releaseTrigger(settings.triggerKey);
        executor.runUntil([this] { return !run->isProcessing(); });
        wait(5.0);
    }

    AppSettings settings;
    RecordingHost host;
    StartSoundPlayer startSound{speakers};
    std::shared_ptr<LocalSpeechTranscriber> transcriber = std::make_shared<LocalSpeechTranscriber>(speech);
    std::shared_ptr<LocalModelPolisher> polisher = std::make_shared<LocalModelPolisher>(model);
    WorkerPool workers;
    PrewarmScheduler prewarm{polisher->prewarmHolder(), workers, executor};
    std::shared_ptr<DictionaryStore> dictionary =
        std::make_shared<DictionaryStore>(root / "data" / "dictionary.txt", std::nullopt);
    std::unique_ptr<DictationRun> run;
};

TEST_F(DictationRunTest, ADictationIsShownThroughTheHostAndEndsInTheHistory) {
    makeRun();
    dictateThroughTheRun();
    // The meters after the start, then the pipeline's own announcement of its first stage.
    EXPECT_EQ(host.calls, (Lines{"hud recording normal", "icon recording normal", "hud recording normal",
                                 "icon transcribing normal", "hud transcribing normal",
                                 "icon transcribing normal", "hud transcribing normal",
                                 "history 今日は晴れです。 normal", "hud done: 入力しました", "icon idle"}));
    EXPECT_EQ(pastedTexts(), Lines{"今日は晴れです。"});
    EXPECT_TRUE(recordingsOnDisk().empty());
}

TEST_F(DictationRunTest, RefusalsAtThePressAreToldThroughTheHostAndRecordNothing) {
    struct Case {
        const char* name;
        std::function<void(DictationRunTest&)> arrange;
        Lines calls;
    };
    const Case cases[] = {
        {"password field",
         [](DictationRunTest& t) { t.secureInput.setEnabled(true); },
         {"hud error: パスワード入力欄やセキュア入力中は音声入力を利用できません"}},
        // The user is choosing a key in the settings window.
        {"settings window has the keyboard",
         [](DictationRunTest& t) { t.host.settingsWindowKey = true; },
         {}},
        {"other edition on the same key",
         [](DictationRunTest& t) { t.host.otherEditionRunning = true; },
         {"hud error: " + DictationMessages::otherEditionStoppedRecording()}},
        {"microphone denied",
         [](DictationRunTest& t) { t.microphone.status = MicrophoneAuthorization::denied; },
         {"hud error: マイクの使用が許可されていません", "open permissions"}},
        // Said before the microphone is even asked about.
        {"no speech engine",
         [](DictationRunTest& t) {
             t.speech.unavailable = "whisper-server が見つかりません";
             t.microphone.status = MicrophoneAuthorization::notDetermined;
         },
         {"hud error: whisper-server が見つかりません"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host = RecordingHost{};
        secureInput.setEnabled(false);
        microphone.status = MicrophoneAuthorization::authorized;
        speech.unavailable.reset();
        c.arrange(*this);
        makeRun();
        run->beginDictation(DictationMode::normal);
        executor.runUntilIdle();
        EXPECT_EQ(host.calls, c.calls);
        EXPECT_FALSE(run->isRecording());
        EXPECT_TRUE(microphone.recorders().empty());
        run.reset();
    }
}

TEST_F(DictationRunTest, FailedAudioIsRetriedOnceAndThenForgotten) {
    speech.startFailure = "engine down";
    makeRun();
    dictateThroughTheRun();
    ASSERT_TRUE(run->failedAudioData().has_value());

    speech.startFailure.reset();
    host.calls.clear();
    run->retryFailedAudio();
    executor.runUntil([this] { return !run->isProcessing(); });
    wait(5.0);
    EXPECT_FALSE(run->failedAudioData().has_value());
    EXPECT_NE(std::find(host.calls.begin(), host.calls.end(), "history 今日は晴れです。 normal"),
              host.calls.end());

    host.calls.clear();
    run->retryFailedAudio();
    executor.runUntilIdle();
    EXPECT_TRUE(host.calls.empty());
    EXPECT_TRUE(recordingsOnDisk().empty());
}

TEST_F(DictationRunTest, ARunThatGoesMidwayDeletesItsRecordingAndTellsNobody) {
    speech.analysisHangs = true;
    makeRun();
    desktop.pressTrigger(settings.triggerKey);
    executor.runUntilIdle();
    wait(2.0);
    desktop.releaseTrigger(settings.triggerKey);
    executor.runUntilIdle();
    ASSERT_TRUE(run->isProcessing());

    run.reset();
    host.calls.clear();
    executor.runUntilIdle();
    wait(5.0);
    EXPECT_TRUE(host.calls.empty());
    EXPECT_TRUE(recordingsOnDisk().empty());
}

TEST_F(DictationRunTest, AChangedTriggerEndsTheRecordingAndTheNewKeyStartsTheNext) {
    makeRun();
    run->beginDictation(DictationMode::normal);
    ASSERT_TRUE(run->isRecording());
    const AppSettings previous = settings;
    settings.triggerKey = TriggerKey::rightOption;
    run->settingsDidChange(previous);
    EXPECT_FALSE(run->isRecording());
    EXPECT_EQ(host.calls.back(), "hud idle");
    executor.runUntilIdle();
    EXPECT_TRUE(recordingsOnDisk().empty());

    host.calls.clear();
    dictateThroughTheRun();
    EXPECT_NE(std::find(host.calls.begin(), host.calls.end(), "history 今日は晴れです。 normal"),
              host.calls.end());
}

}  // namespace
}  // namespace nupo::testing
