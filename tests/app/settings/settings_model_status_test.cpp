// The permissions tab: quick statuses, speech models, downloads, the desktop places, the
// periodic refresh, and tasks that outlive the model.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <coroutine>
#include <string>
#include <utility>
#include <vector>

#include "app/settings/settings_model_fixture.h"
#include "app/speech/local_speech_transcriber.h"
#include "platform/fake/fake_speech_recognizer.h"

namespace nupo::testing {
namespace {

using std::chrono::milliseconds;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Place = fake::SystemSettingsPlace;

class SettingsStatusTest : public SettingsModelTest {
protected:
    int otherEditionQueries() const { return static_cast<int>(workspace.runningApplicationQueries().size()); }
};

TEST_F(SettingsStatusTest, ConstructionRefreshesQuickStatusesAtOnceAndSpeechModelsAsynchronously) {
    audioInput.status = MicrophoneAuthorization::authorized;
    accessibility.setTrusted(false);
    languageModel.setAvailability(EngineAvailability::notConfigured());
    workspace.setRunningApplicationCount("dev.nupo.app", 1);
    speechModels.status = {true, false, true, true};

    SettingsModel& m = makeModel({}, SettingsTab::permissions);
    EXPECT_EQ(m.selectedTab(), SettingsTab::permissions);
    EXPECT_TRUE(m.isWindowVisible());
    EXPECT_TRUE(m.micAuthorized());
    EXPECT_FALSE(m.accessibilityAuthorized());
    EXPECT_EQ(m.aiAvailability(), LanguageModelAvailability(availability::NotEnabled{}));
    EXPECT_TRUE(m.isCloudNupoRunning());
    EXPECT_THAT(workspace.runningApplicationQueries(), ElementsAre("dev.nupo.app"));
    EXPECT_EQ(m.speechStatus(), SpeechModelStatus{});
    EXPECT_FALSE(m.isDownloadingSpeechModel());
    EXPECT_EQ(m.speechModelActionMessage(), "");
    EXPECT_EQ(m.permissionsStatusMessage(), "");

    executor.runUntilIdle();
    EXPECT_EQ(m.speechStatus(), (SpeechModelStatus{true, false, true, true}));
    EXPECT_EQ(speechModels.statusQueries, 1);
}

struct QuickStatusCase {
    const char* name;
    MicrophoneAuthorization microphone;
    bool trusted;
    EngineAvailability engine;
    int otherEditions;
    bool micAuthorized;
    LanguageModelAvailability availability;
};

class QuickStatusTest : public SettingsModelTest, public ::testing::WithParamInterface<QuickStatusCase> {};

TEST_P(QuickStatusTest, RefreshReadsEachPortAfresh) {
    SettingsModel& m = makeModel();
    const QuickStatusCase& c = GetParam();
    audioInput.status = c.microphone;
    accessibility.setTrusted(c.trusted);
    languageModel.setAvailability(c.engine);
    workspace.setRunningApplicationCount("dev.nupo.app", c.otherEditions);
    m.refreshQuickStatuses();
    EXPECT_EQ(m.micAuthorized(), c.micAuthorized);
    EXPECT_EQ(m.accessibilityAuthorized(), c.trusted);
    EXPECT_EQ(m.aiAvailability(), c.availability);
    EXPECT_EQ(m.isCloudNupoRunning(), c.otherEditions > 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuickStatusTest,
    ::testing::Values(QuickStatusCase{"AllGranted", MicrophoneAuthorization::authorized, true,
                                      EngineAvailability::available(), 0, true, availability::Available{}},
                      QuickStatusCase{"NotDetermined", MicrophoneAuthorization::notDetermined, false,
                                      EngineAvailability::loading(), 2, false, availability::ModelNotReady{}},
                      QuickStatusCase{"Denied", MicrophoneAuthorization::denied, true,
                                      EngineAvailability::unavailable("サーバーに接続できません"), 1, false,
                                      availability::Unavailable{"サーバーに接続できません"}},
                      QuickStatusCase{"Restricted", MicrophoneAuthorization::restricted, false,
                                      EngineAvailability::notConfigured(), 0, false,
                                      availability::NotEnabled{}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsStatusTest, AnEngineThatCannotAnswerCountsAsUnavailable) {
    SettingsModel& m = makeModel();
    languageModel.setAvailabilityFailure("server gone");
    m.refreshQuickStatuses();
    EXPECT_FALSE(isAvailable(m.aiAvailability()));
}

TEST_F(SettingsStatusTest, OnlyANewerSpeechStatusReplacesAnOlderOne) {
    speechModels.holdStatus = true;
    SettingsModel& m = makeModel();
    executor.runUntilIdle();
    speechModels.status = {true, true, true, true};
    m.refreshAllStatuses();
    executor.runUntilIdle();
    ASSERT_EQ(speechModels.heldQueries.size(), 2u);

    speechModels.releaseQuery(1);
    executor.runUntilIdle();
    EXPECT_EQ(m.speechStatus(), (SpeechModelStatus{true, true, true, true}));
    speechModels.releaseQuery(0);  // the stale answer arrives late
    executor.runUntilIdle();
    EXPECT_EQ(m.speechStatus(), (SpeechModelStatus{true, true, true, true}));
}

TEST_F(SettingsStatusTest, MicrophoneNotDeterminedAsksThenRefreshes) {
    audioInput.status = MicrophoneAuthorization::notDetermined;
    audioInput.holdAccessRequest = true;
    SettingsModel& m = makeModel();
    m.requestMicrophonePermission();
    m.requestMicrophonePermission();  // a second click while the question is open
    executor.runUntilIdle();
    EXPECT_EQ(audioInput.accessRequests, 1);
    EXPECT_FALSE(m.micAuthorized());

    audioInput.answerAccessRequest();
    executor.runUntilIdle();
    EXPECT_TRUE(m.micAuthorized());
    EXPECT_THAT(systemSettings.calls, IsEmpty());
}

TEST_F(SettingsStatusTest, MicrophoneRefusedStaysRefused) {
    audioInput.status = MicrophoneAuthorization::notDetermined;
    audioInput.accessAnswer = false;
    SettingsModel& m = makeModel();
    m.requestMicrophonePermission();
    executor.runUntilIdle();
    EXPECT_EQ(audioInput.accessRequests, 1);
    EXPECT_FALSE(m.micAuthorized());
}

TEST_F(SettingsStatusTest, MicrophoneDecidedEarlierOpensTheSoundSettingsInsteadOfAsking) {
    for (auto status : {MicrophoneAuthorization::denied, MicrophoneAuthorization::restricted,
                        MicrophoneAuthorization::authorized}) {
        audioInput.status = status;
        SettingsModel& m = makeModel();
        m.requestMicrophonePermission();
        executor.runUntilIdle();
        EXPECT_EQ(m.permissionsStatusMessage(), "");
    }
    EXPECT_EQ(audioInput.accessRequests, 0);
    EXPECT_THAT(systemSettings.calls, ElementsAre(Place::microphone, Place::microphone, Place::microphone));
}

TEST_F(SettingsStatusTest, APlaceThatCannotBeOpenedSaysWhyUntilTheNextAttempt) {
    audioInput.status = MicrophoneAuthorization::denied;
    SettingsModel& m = makeModel();
    systemSettings.results[Place::microphone] =
        SystemSettingsResult::failed("サウンド設定アプリが見つかりません");
    systemSettings.results[Place::accessibility] = SystemSettingsResult::failed("D-Bus に接続できません");
    systemSettings.results[Place::languageModel] = SystemSettingsResult::failed("設定ファイルがありません");

    m.requestMicrophonePermission();
    executor.runUntilIdle();
    EXPECT_EQ(m.permissionsStatusMessage(),
              "サウンド設定を開けませんでした: サウンド設定アプリが見つかりません");
    m.enableAccessibility();
    executor.runUntilIdle();
    EXPECT_EQ(m.permissionsStatusMessage(),
              "アクセシビリティを有効にできませんでした: D-Bus に接続できません");
    m.openAppleIntelligenceSettings();
    executor.runUntilIdle();
    EXPECT_EQ(m.permissionsStatusMessage(),
              "ローカル言語モデルの設定を開けませんでした: 設定ファイルがありません");

    systemSettings.results.clear();
    systemSettings.hold = true;
    m.openAppleIntelligenceSettings();
    EXPECT_EQ(m.permissionsStatusMessage(), "");  // cleared as the new attempt starts
    systemSettings.release();
    executor.runUntilIdle();
    EXPECT_EQ(m.permissionsStatusMessage(), "");
    EXPECT_THAT(systemSettings.calls, ElementsAre(Place::microphone, Place::accessibility,
                                                  Place::languageModel, Place::languageModel));
}

TEST_F(SettingsStatusTest, EnablingAccessibilityShowsAtOnce) {
    accessibility.setTrusted(false);
    SettingsModel& m = makeModel();
    systemSettings.onDone = [this](Place place) {
        if (place == Place::accessibility) accessibility.setTrusted(true);
    };
    m.enableAccessibility();
    EXPECT_FALSE(m.accessibilityAuthorized());
    executor.runUntilIdle();
    EXPECT_TRUE(m.accessibilityAuthorized());
}

TEST_F(SettingsStatusTest, DownloadReportsProgressAndSuccessAndRefreshesTheSpeechModels) {
    speechModels.status = {false, false, true, true};
    speechModels.holdDownload = true;
    SettingsModel& m = makeModel();
    executor.runUntilIdle();
    ASSERT_EQ(speechModels.statusQueries, 1);

    m.downloadSpeechModel("ja-JP", "日本語");
    EXPECT_TRUE(m.isDownloadingSpeechModel());
    EXPECT_EQ(m.speechModelActionMessage(), "日本語のオフラインモデルをダウンロードしています...");
    m.downloadSpeechModel("en-US", "英語");  // ignored while the first runs
    executor.runUntilIdle();
    EXPECT_THAT(speechModels.downloads, ElementsAre("ja-JP"));
    EXPECT_EQ(m.speechModelActionMessage(), "日本語のオフラインモデルをダウンロードしています...");

    speechModels.downloadReleased.notifyAll();
    executor.runUntilIdle();
    EXPECT_EQ(m.speechModelActionMessage(), "日本語のモデルを導入しました。オフラインで利用できます。");
    EXPECT_FALSE(m.isDownloadingSpeechModel());
    EXPECT_EQ(speechModels.statusQueries, 2);
    EXPECT_TRUE(m.speechStatus().japaneseInstalled);
}

TEST_F(SettingsStatusTest, AFailedDownloadSaysWhyAndCanBeRetried) {
    speechModels.downloadFailure = "disk full";
    SettingsModel& m = makeModel();
    m.downloadSpeechModel("en-US", "英語");
    executor.runUntilIdle();
    EXPECT_EQ(m.speechModelActionMessage(), "ダウンロードに失敗しました: disk full");
    EXPECT_FALSE(m.isDownloadingSpeechModel());

    speechModels.downloadFailure.reset();
    m.downloadSpeechModel("en-US", "英語");
    executor.runUntilIdle();
    EXPECT_THAT(speechModels.downloads, ElementsAre("en-US", "en-US"));
    EXPECT_EQ(m.speechModelActionMessage(), "英語のモデルを導入しました。オフラインで利用できます。");
}

TEST_F(SettingsStatusTest, PermissionsRefreshRunsEvery1Point5SecondsWhileTheWindowIsVisible) {
    SettingsModel& m = makeModel();
    const int atStart = otherEditionQueries();
    Registration refresh = m.startPermissionsRefresh();
    executor.runUntilIdle();
    EXPECT_EQ(otherEditionQueries(), atStart + 1);

    accessibility.setTrusted(false);
    executor.advance(milliseconds(1499));
    EXPECT_TRUE(m.accessibilityAuthorized());
    executor.advance(milliseconds(1));
    EXPECT_FALSE(m.accessibilityAuthorized());
    EXPECT_EQ(otherEditionQueries(), atStart + 2);

    m.setWindowVisible(false);
    executor.advance(milliseconds(4500));
    EXPECT_EQ(otherEditionQueries(), atStart + 2);
    m.setWindowVisible(true);
    executor.advance(milliseconds(1500));
    EXPECT_EQ(otherEditionQueries(), atStart + 3);

    refresh.reset();
    executor.runUntilIdle();
    executor.advance(milliseconds(6000));
    EXPECT_EQ(otherEditionQueries(), atStart + 3);
    EXPECT_EQ(executor.pendingTimers(), 0u);
}

TEST_F(SettingsStatusTest, TasksRunningWhenTheModelGoesDoNothingAfterwards) {
    speechModels.holdStatus = true;
    speechModels.holdDownload = true;
    audioInput.status = MicrophoneAuthorization::notDetermined;
    audioInput.holdAccessRequest = true;
    systemSettings.hold = true;
    SettingsModel& m = makeModel();
    m.downloadSpeechModel("ja-JP", "日本語");
    m.requestMicrophonePermission();
    m.enableAccessibility();
    Registration refresh = m.startPermissionsRefresh();
    executor.runUntilIdle();
    ASSERT_EQ(speechModels.heldQueries.size(), 1u);
    ASSERT_EQ(systemSettings.heldCount(), 1u);

    model.reset();
    speechModels.releaseQuery(0);
    speechModels.downloadReleased.notifyAll();
    audioInput.answerAccessRequest();
    systemSettings.release();
    executor.advance(milliseconds(5000));
    refresh.reset();  // outliving the model is harmless
    executor.runUntilIdle();
    EXPECT_EQ(executor.pendingTimers(), 0u);
}

// Suspends its task until opened, whatever happens to the task's cancellation.
class UncancellableGate {
public:
    auto wait() {
        struct Awaiter {
            UncancellableGate* gate;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> handle) { gate->waiting_.push_back(handle); }
            void await_resume() const noexcept {}
        };
        return Awaiter{this};
    }
    void open(Executor& executor) {
        for (auto handle : std::exchange(waiting_, {})) executor.post([handle] { handle.resume(); });
    }
    std::size_t waiting() const noexcept { return waiting_.size(); }

private:
    std::vector<std::coroutine_handle<>> waiting_;
};

class IgnoringCancellation final : public SpeechModelService {
public:
    UncancellableGate gate;
    Task<SpeechModelStatus> checkModelStatus() override {
        co_await gate.wait();
        co_return SpeechModelStatus{true, true, true, true};
    }
    Task<void> downloadModel(std::string) override { co_await gate.wait(); }
};

TEST_F(SettingsStatusTest, TasksThatIgnoreCancellationFindTheModelGoneWhenTheyResume) {
    IgnoringCancellation slow;
    auto owned = std::make_unique<SettingsModel>(
        SettingsModelServices{executor, keyValues, *store, polisher, slow, audioInput, accessibility,
                              workspace, systemSettings},
        AppSettings{}, SettingsTab::general, nullptr, nullptr);
    owned->downloadSpeechModel("ja-JP", "日本語");
    executor.runUntilIdle();
    ASSERT_EQ(slow.gate.waiting(), 2u);

    owned.reset();
    slow.gate.open(executor);
    executor.runUntilIdle();  // under AddressSanitizer: nothing touches the freed model
    EXPECT_EQ(slow.gate.waiting(), 0u);
}

TEST_F(SettingsStatusTest, AModelDestroyedBeforeItsTasksStartLeavesItsServicesAlone) {
    ScriptedSpeechModels models;
    auto owned = std::make_unique<SettingsModel>(
        SettingsModelServices{executor, keyValues, *store, polisher, models, audioInput, accessibility,
                              workspace, systemSettings},
        AppSettings{}, SettingsTab::general, nullptr, nullptr);
    owned->downloadSpeechModel("ja-JP", "日本語");
    // The status refresh and the download are posted, not run: the model goes first.
    owned.reset();
    executor.runUntilIdle();
    EXPECT_EQ(models.statusQueries, 0);
    EXPECT_TRUE(models.downloads.empty());
}

TEST_F(SettingsStatusTest, TheTranscriberServesTheSpeechModelQuestions) {
    fake::FakeSpeechRecognizer recognizer;
    recognizer.supportedIdentifiers = {"ja-JP", "en-US"};
    recognizer.installedIdentifiers = {"en-US"};
    LocalSpeechTranscriber transcriber(recognizer);
    TranscriberSpeechModels models(transcriber);
    EXPECT_EQ(executor.runUntilComplete(models.checkModelStatus()),
              (SpeechModelStatus{false, true, true, true}));
    executor.runUntilComplete(models.downloadModel("ja-JP"));
    EXPECT_EQ(recognizer.callCount("installModel ja"), 1);
}

}  // namespace
}  // namespace nupo::testing
