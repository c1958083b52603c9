// Whole dictations as a person goes through them: from the trigger key to the text in the
// field, or to the message that says why not. Each scenario checks every HUD phase, every icon,
// what was pasted, the history, the audio kept for a retry and that no recording is left on
// disk.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/shell/shell_fixture.h"

namespace nupo::testing {
namespace {

using Lines = std::vector<std::string>;

const Lines normalFlow = {"recording normal", "transcribing normal", "done: 入力しました", "idle"};
const Lines iconsOfAProcessedDictation = {"mic", "waveform.circle.fill", "sparkles", "mic"};
const Lines iconsOfADiscardedRecording = {"mic", "waveform.circle.fill", "mic"};

AppSettings withTrigger(TriggerKey key) {
    AppSettings settings;
    settings.triggerKey = key;
    return settings;
}

struct Scenario {
    const char* name;
    std::function<void(ShellTest&)> before;  // before launch
    std::function<void(ShellTest&)> act;
    Lines hud;
    Lines icons;
    Lines pasted;
    std::size_t historyItems = 0;
    bool retainsAudio = false;
    // Anything else worth looking at.
    std::function<void(ShellTest&)> check = nullptr;
};

void nothing(ShellTest&) {}

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

const Scenario scenarios[] = {
    {"Normal",
     nothing,
     [](ShellTest& t) { t.dictate(); },
     normalFlow,
     iconsOfAProcessedDictation,
     {"今日は晴れです。"},
     1,
     false,
     [](ShellTest& t) {
         EXPECT_EQ(t.clipboard.string(), ShellTest::userClipboard);  // put back after the paste
         ASSERT_EQ(t.keys.posted().size(), 2u);
         EXPECT_EQ(t.keys.posted()[0].flags, modifier_flag::control);  // Ctrl+V
         EXPECT_EQ(t.speakers.sounds().size(), 1u);                    // the start chime
         const HistoryItem& item = t.app->history().front();
         EXPECT_EQ(item.rawText, "今日は晴れです。");
         EXPECT_EQ(item.finalText, "今日は晴れです。");
         EXPECT_TRUE(item.wasPolished);
         EXPECT_EQ(item.mode, DictationMode::normal);
     }},
    {"DictionaryAndFillerRemoval",
     [](ShellTest& t) {
         std::filesystem::create_directories(t.root / "data" / "nupo-2");
         std::ofstream(t.root / "data" / "nupo-2" / "dictionary.txt") << "ぬぽ => nupo\n";
         t.speechSays("えーと、ぬぽのテストです。");
     },
     [](ShellTest& t) { t.dictate(); },
     normalFlow,
     iconsOfAProcessedDictation,
     {"nupoのテストです。"},
     1,
     false},
    // Refused at once, not waited on: the dictation goes on without the dictionary.
    {"DictionaryThatIsANamedPipe",
     [](ShellTest& t) {
         std::filesystem::create_directories(t.root / "data" / "nupo-2");
         ASSERT_EQ(::mkfifo((t.root / "data" / "nupo-2" / "dictionary.txt").c_str(), 0600), 0);
         t.speechSays("えーと、ぬぽのテストです。");
     },
     [](ShellTest& t) { t.dictate(); },
     normalFlow,
     iconsOfAProcessedDictation,
     {"ぬぽのテストです。"},
     1,
     false},
    {"PolishOffInsertsAsSpoken",
     [](ShellTest& t) {
         AppSettings settings;
         settings.enablePolish = false;
         settings.playStartSound = false;
         t.storeSettings(settings);
         t.speechSays("えーと、テストです。");
     },
     [](ShellTest& t) { t.dictate(); },
     {"recording normal", "transcribing normal", "done: そのまま入力しました", "idle"},
     iconsOfAProcessedDictation,
     {"えーと、テストです。"},
     1,
     false,
     [](ShellTest& t) { EXPECT_TRUE(t.speakers.sounds().empty()); }},
    {"English",
     [](ShellTest& t) {
         t.speechSays("今日は晴れです。");
         t.model.replies = {fake::FakeModelReply::answer("It is sunny today.")};
     },
     [](ShellTest& t) { t.dictate(2.0, DictationMode::english); },
     {"recording english", "transcribing english", "polishing english", "done: 英文を入力しました", "idle"},
     iconsOfAProcessedDictation,
     {"It is sunny today."},
     1,
     false,
     [](ShellTest& t) {
         EXPECT_TRUE(t.app->lastPrewarmAt().has_value());
         EXPECT_EQ(t.app->history().front().mode, DictationMode::english);
     }},
    {"ShiftDuringTheRecordingSwitchesToEnglish",
     [](ShellTest& t) { t.model.replies = {fake::FakeModelReply::answer("It is sunny today.")}; },
     [](ShellTest& t) {
         t.pressTrigger();
         t.wait(1.0);
         t.desktop.pressShift();
         t.wait(1.0);
         t.releaseTrigger();
         t.desktop.releaseShift();
         t.finishProcessing();
     },
     {"recording normal", "recording english", "transcribing english", "polishing english",
      "done: 英文を入力しました", "idle"},
     iconsOfAProcessedDictation,
     {"It is sunny today."},
     1,
     false},
    {"TooShort",
     nothing,
     [](ShellTest& t) {
         t.holdTrigger(0.2);
         t.wait(5.0);
     },
     {"recording normal", "idle"},
     iconsOfADiscardedRecording,
     {},
     0,
     false},
    {"CancelledByEscape",
     nothing,
     [](ShellTest& t) {
         t.pressTrigger();
         t.wait(1.0);
         t.desktop.pressEscape();
         t.wait(1.0);
         t.releaseTrigger();
         t.wait(5.0);
     },
     {"recording normal", "error: 録音を中止しました", "idle"},
     iconsOfADiscardedRecording,
     {},
     0,
     false},
    {"ClickAfterTwoSecondsSaysWhy",
     nothing,
     [](ShellTest& t) {
         t.pressTrigger();
         t.wait(2.5);
         t.desktop.click();
         t.releaseTrigger();
         t.wait(5.0);
     },
     {"recording normal", "error: 他のキーやクリック操作により録音を中止しました", "idle"},
     iconsOfADiscardedRecording,
     {},
     0,
     false},
    {"ChordWithinTwoSecondsIsSilent",
     nothing,
     [](ShellTest& t) {
         t.pressTrigger();
         t.wait(1.0);
         t.desktop.typeKey(8);  // trigger + C
         t.releaseTrigger();
         t.wait(5.0);
     },
     {"recording normal", "idle"},
     iconsOfADiscardedRecording,
     {},
     0,
     false},
    {"SwitchingApplicationsAfterASecondAndAHalf",
     nothing,
     [](ShellTest& t) {
         t.pressTrigger();
         t.wait(1.5);
         t.desktop.post(SessionNotification::didActivateApplication);
         t.releaseTrigger();
         t.wait(5.0);
     },
     {"recording normal", "error: 別のアプリに切り替わったため録音を中止しました", "idle"},
     iconsOfADiscardedRecording,
     {},
     0,
     false},
    {"SwitchingApplicationsEarlyIsSilent",
     nothing,
     [](ShellTest& t) {
         t.pressTrigger();
         t.wait(1.0);
         t.desktop.post(SessionNotification::didActivateApplication);
         t.releaseTrigger();
         t.wait(5.0);
     },
     {"recording normal", "idle"},
     iconsOfADiscardedRecording,
     {},
     0,
     false},
    {"ShortSilence",
     [](ShellTest& t) {
         t.microphone.reading = {-70.0f, -60.0f};
     },
     [](ShellTest& t) {
         t.holdTrigger(1.0);
         t.wait(5.0);
     },
     {"recording normal", "idle"},
     iconsOfADiscardedRecording,
     {},
     0,
     false},
    {"LongSilence",
     [](ShellTest& t) {
         t.microphone.reading = {-70.0f, -60.0f};
     },
     [](ShellTest& t) {
         t.holdTrigger(2.0);
         t.wait(5.0);
     },
     {"recording normal", "error: 音声が検出されませんでした", "idle"},
     iconsOfADiscardedRecording,
     {},
     0,
     false},
    {"EngineFailureThenRetryFromTheMenu",
     [](ShellTest& t) { t.speech.analysisHangs = true; },
     [](ShellTest& t) {
         t.holdTrigger(2.0);
         t.wait(46.0);
         t.finishProcessing();
         EXPECT_TRUE(t.app->failedAudioData().has_value());
         t.speech.analysisHangs = false;
         ASSERT_TRUE(t.statusBar.choose("↻ 前回の失敗した音声を再処理"));
         t.finishProcessing();
     },
     {"recording normal", "transcribing normal",
      "error: 文字起こしが時間内に完了しませんでした（メニューから再処理できます）", "idle",
      "transcribing normal", "done: 入力しました", "idle"},
     {"mic", "waveform.circle.fill", "sparkles", "mic", "sparkles", "mic"},
     {"今日は晴れです。"},
     1,
     false},
    {"EmptyTranscriptDropsTheAudioOfAnEarlierFailure",
     [](ShellTest& t) { t.speech.analysisHangs = true; },
     [](ShellTest& t) {
         t.holdTrigger(2.0);
         t.wait(46.0);
         t.finishProcessing();
         t.speech.analysisHangs = false;
         t.speechSays("  ");
         t.dictate();
     },
     {"recording normal", "transcribing normal",
      "error: 文字起こしが時間内に完了しませんでした（メニューから再処理できます）", "idle",
      "recording normal", "transcribing normal", "error: 音声が聞き取れませんでした", "idle"},
     {"mic", "waveform.circle.fill", "sparkles", "mic", "waveform.circle.fill", "sparkles", "mic"},
     {},
     0,
     false},
    {"FocusMovedKeepsTheTextInTheHistory",
     nothing,
     [](ShellTest& t) {
         t.pressTrigger();
         t.wait(2.0);
         t.focusElsewhere();
         t.releaseTrigger();
         t.finishProcessing();
     },
     {"recording normal", "transcribing normal",
      "error: "
      "別の入力欄または画面に切り替わったため貼り付けを見送りました（メニューの履歴からコピーできます）",
      "idle"},
     iconsOfAProcessedDictation,
     {},
     1,
     false,
     [](ShellTest& t) { EXPECT_EQ(t.clipboard.string(), ShellTest::userClipboard); }},
    {"NoAccessibilityLeavesTheTextOnTheClipboard",
     [](ShellTest& t) { t.accessibility.setTrusted(false); },
     [](ShellTest& t) {
         t.windows.userCloses();  // opened at launch for the missing permission
         t.dictate();
     },
     {"recording normal", "transcribing normal",
      "error: "
      "クリップボードにコピーしました（自動入力には「デバイスの制御とデータへのアクセス」許可が必要です）",
      "idle"},
     iconsOfAProcessedDictation,
     {},
     1,
     false,
     [](ShellTest& t) { EXPECT_EQ(t.clipboard.string(), "今日は晴れです。"); }},
    {"SecureInputAtStartIsRefusedWithItsMessage",
     [](ShellTest& t) { t.secureInput.setEnabled(true); },
     [](ShellTest& t) {
         t.holdTrigger(2.0);
         t.wait(5.0);
     },
     {"error: パスワード入力欄やセキュア入力中は音声入力を利用できません", "idle"},
     {"mic"},
     {},
     0,
     false,
     [](ShellTest& t) {
         EXPECT_TRUE(t.microphone.recorders().empty());
         EXPECT_TRUE(t.speakers.sounds().empty());
         // Once the field is left, the next press records as usual.
         t.secureInput.setEnabled(false);
         t.dictate();
         EXPECT_EQ(t.app->history().size(), 1u);
     }},
    {"SecureInputDuringRecording",
     nothing,
     [](ShellTest& t) {
         t.pressTrigger();
         t.secureInput.enableAt(t.executor, t.executor.now() + seconds(1.0));
         t.wait(2.0);
         t.releaseTrigger();
         t.wait(5.0);
     },
     {"recording normal", "error: パスワード入力画面などが開かれたため録音を中止しました", "idle"},
     iconsOfADiscardedRecording,
     {},
     0,
     false},
    {"OtherEditionWithRightSuper",
     [](ShellTest& t) { t.workspace.setRunningApplicationCount("dev.nupo.app", 1); },
     [](ShellTest& t) {
         t.holdTrigger(2.0);
         t.wait(5.0);
     },
     {"error: Google 版 nupo が起動中です。Google 版は引き続き右 Super "
      "に反応するため、終了するか録音キーを分けてください",
      "error: Google 版 nupo が起動中のため nupo 2 を停止しました（Google 版は引き続き右 Super "
      "に反応するため、終了するか録音キーを分けてください）",
      "idle"},
     {"mic"},
     {},
     0,
     false,
     [](ShellTest& t) { EXPECT_TRUE(t.microphone.recorders().empty()); }},
    {"OtherEditionWithRightAltOnlyWarnsInTheMenu",
     [](ShellTest& t) {
         t.storeSettings(withTrigger(TriggerKey::rightOption));
         t.workspace.setRunningApplicationCount("dev.nupo.app", 1);
     },
     [](ShellTest& t) { t.dictate(); },
     normalFlow,
     iconsOfAProcessedDictation,
     {"今日は晴れです。"},
     1,
     false,
     [](ShellTest& t) { EXPECT_EQ(t.openMenu()[1].title, "⚠ Google 版 nupo が同時に起動しています"); }},
    {"MicrophoneDenied",
     [](ShellTest& t) { t.microphone.status = MicrophoneAuthorization::denied; },
     [](ShellTest& t) {
         t.windows.userCloses();
         t.holdTrigger(2.0);
         t.wait(5.0);
     },
     {"error: マイクの使用が許可されていません", "idle"},
     {"mic"},
     {},
     0,
     false,
     [](ShellTest& t) {
         EXPECT_EQ(t.windows.windowsMade(), 1u);
         EXPECT_TRUE(t.windows.isVisible());
         for (SettingsTab tab : t.windows.shownTabs()) EXPECT_EQ(tab, SettingsTab::permissions);
         EXPECT_TRUE(t.microphone.recorders().empty());
     }},
    {"MicrophoneNotDeterminedThenGranted",
     [](ShellTest& t) { t.microphone.status = MicrophoneAuthorization::notDetermined; },
     [](ShellTest& t) {
         t.windows.userCloses();
         t.holdTrigger(2.0);
         t.wait(5.0);
         EXPECT_TRUE(t.microphone.recorders().empty());  // this press records nothing
         t.dictate();
     },
     {"done: マイクを許可しました。もう一度長押しで話せます", "idle", "recording normal",
      "transcribing normal", "done: 入力しました", "idle"},
     iconsOfAProcessedDictation,
     {"今日は晴れです。"},
     1,
     false,
     [](ShellTest& t) {
         EXPECT_EQ(t.microphone.accessRequests, 1);
         EXPECT_TRUE(t.app->settingsModel()->micAuthorized());  // refreshed after the answer
     }},
    {"MicrophoneNotDeterminedThenRefused",
     [](ShellTest& t) {
         t.microphone.status = MicrophoneAuthorization::notDetermined;
         t.microphone.accessAnswer = false;
     },
     [](ShellTest& t) {
         t.windows.userCloses();
         t.holdTrigger(2.0);
         t.wait(5.0);
     },
     {"error: マイクの許可が必要です", "idle"},
     {"mic"},
     {},
     0,
     false,
     [](ShellTest& t) {
         EXPECT_TRUE(t.windows.isVisible());
         EXPECT_EQ(t.windows.shownTabs().back(), SettingsTab::permissions);
     }},
    {"TriggerKeyChangedMidRecordingEndsIt",
     nothing,
     [](ShellTest& t) {
         ASSERT_TRUE(t.statusBar.choose("設定を開く..."));
         t.wait(0.1);  // after the window was brought forward once more
         t.windows.setKeyWindow(false);
         t.pressTrigger();
         t.wait(1.0);
         SettingsModel& model = *t.app->settingsModel();
         model.setSettings(withTrigger(TriggerKey::functionKey));
         model.applySettingsChange();
         t.wait(1.0);
         t.desktop.releaseTrigger(TriggerKey::rightCommand);
         t.wait(5.0);
         EXPECT_TRUE(t.recordingsOnDisk().empty());
         t.dictate();  // with right Ctrl now
     },
     {"recording normal", "idle", "recording normal", "transcribing normal", "done: 入力しました", "idle"},
     {"mic", "waveform.circle.fill", "mic", "waveform.circle.fill", "sparkles", "mic"},
     {"今日は晴れです。"},
     1,
     false,
     [](ShellTest& t) { EXPECT_EQ(t.app->settings().triggerKey, TriggerKey::functionKey); }},
    {"PolishTurnedOffMidRecordingAppliesToIt",
     nothing,
     [](ShellTest& t) {
         ASSERT_TRUE(t.statusBar.choose("設定を開く..."));
         t.wait(0.1);  // after the window was brought forward once more
         t.windows.setKeyWindow(false);
         t.pressTrigger();
         t.wait(1.0);
         SettingsModel& model = *t.app->settingsModel();
         AppSettings settings = model.settings();
         settings.enablePolish = false;
         model.setSettings(settings);
         model.applySettingsChange();
         t.wait(1.0);
         t.releaseTrigger();
         t.finishProcessing();
     },
     {"recording normal", "transcribing normal", "done: そのまま入力しました", "idle"},
     iconsOfAProcessedDictation,
     {"今日は晴れです。"},
     1,
     false},
    {"SettingsWindowInFrontAndKey",
     nothing,
     [](ShellTest& t) {
         ASSERT_TRUE(t.statusBar.choose("設定を開く..."));
         t.holdTrigger(2.0);
         t.wait(5.0);
     },
     {},
     {"mic"},
     {},
     0,
     false,
     [](ShellTest& t) { EXPECT_TRUE(t.microphone.recorders().empty()); }},
    {"AlreadyProcessingThenEscape",
     [](ShellTest& t) { t.speech.analysisHangs = true; },
     [](ShellTest& t) {
         t.holdTrigger(2.0);
         t.wait(1.0);
         t.holdTrigger(1.0);
         t.desktop.pressEscape();
         t.finishProcessing();
     },
     {"recording normal", "transcribing normal", "error: 前の入力を処理中です（Esc で中止できます）",
      "error: 処理を中止しました（メニューから再処理できます）", "idle"},
     iconsOfAProcessedDictation,
     {},
     0,
     true,
     [](ShellTest& t) {
         EXPECT_EQ(t.microphone.recorders().size(), 1u);  // the second press recorded nothing
         EXPECT_NE(t.menuText().find("↻ 前回の失敗した音声を再処理\n"), std::string::npos);
     }},
    {"CancelledWhileWaitingToPaste",
     nothing,
     [](ShellTest& t) {
         // The user still holds Shift, so the paste waits for it to be let go.
         t.keys.holdModifiers(t.executor.now(), modifier_flag::shift);
         t.holdTrigger(2.0);
         t.executor.runUntil([&] { return t.keys.heldModifierQueries > 0; });
         t.desktop.pressEscape();
         t.finishProcessing();
     },
     {"recording normal", "transcribing normal", "error: 処理を中止しました（メニューから再処理できます）",
      "idle"},
     iconsOfAProcessedDictation,
     {},
     0,
     true,
     [](ShellTest& t) { EXPECT_EQ(t.clipboard.string(), ShellTest::userClipboard); }},
    {"QuitDuringProcessing",
     [](ShellTest& t) { t.speech.analysisHangs = true; },
     [](ShellTest& t) {
         t.application.onTerminate = [&t] { t.app->applicationWillTerminate(); };
         t.holdTrigger(2.0);
         t.wait(1.0);
         ASSERT_TRUE(t.statusBar.choose("nupo 2 を終了"));
         t.finishProcessing();
     },
     {"recording normal", "transcribing normal"},
     {"mic", "waveform.circle.fill", "sparkles"},
     {},
     0,
     false,
     [](ShellTest& t) {
         EXPECT_EQ(t.application.terminateRequests(), 1u);
         EXPECT_EQ(t.desktop.registrationCount(), 0u);  // the key monitor stopped
         EXPECT_EQ(t.speech.analysesRunning, 0);
     }},
    {"MaximumDurationFinishesLikeARelease",
     nothing,
     [](ShellTest& t) {
         t.pressTrigger();
         t.wait(181.0);
         t.releaseTrigger();
         t.finishProcessing();
     },
     normalFlow,
     iconsOfAProcessedDictation,
     {"今日は晴れです。"},
     1,
     false},
    {"RecorderCannotStart",
     [](ShellTest& t) { t.microphone.makeRecorderFailure = "デバイスがありません"; },
     [](ShellTest& t) {
         t.holdTrigger(2.0);
         t.wait(5.0);
     },
     {"recording normal", "error: 録音を開始できませんでした（デバイスがありません）。", "idle"},
     {"mic"},
     {},
     0,
     false},
    {"RecordingStopsByItself",
     [](ShellTest& t) { t.microphone.stopsBySelfAfter = 1.0; },
     [](ShellTest& t) {
         t.holdTrigger(2.0);
         t.wait(5.0);
     },
     {"recording normal", "error: マイク入力が途中で停止しました。", "idle"},
     iconsOfADiscardedRecording,
     {},
     0,
     false},
};

class DictationScenarioTest : public ShellTest, public ::testing::WithParamInterface<Scenario> {};

TEST_P(DictationScenarioTest, EndToEnd) {
    const Scenario& scenario = GetParam();
    scenario.before(*this);
    launch();
    scenario.act(*this);
    if (HasFatalFailure()) return;

    EXPECT_EQ(hudPhases(), scenario.hud);
    EXPECT_EQ(icons(), scenario.icons);
    EXPECT_EQ(pastedTexts(), scenario.pasted);
    EXPECT_EQ(app->history().size(), scenario.historyItems);
    EXPECT_EQ(app->failedAudioData().has_value(), scenario.retainsAudio);
    EXPECT_FALSE(app->isProcessing());
    EXPECT_TRUE(recordingsOnDisk().empty());
    EXPECT_EQ(microphone.activeRecorders(), 0);
    if (scenario.check) scenario.check(*this);
}

INSTANTIATE_TEST_SUITE_P(Shell, DictationScenarioTest, ::testing::ValuesIn(scenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace nupo::testing
