// The panel icon's menu, the history, the retry, the settings window and the life cycle, on
// the whole application as a person uses it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/shell_fixture.h"
#include "core/text/text.h"

namespace nupo::testing {
namespace {

using Lines = std::vector<std::string>;

// Waits (in real time) for a prewarm job on its worker thread.
bool prewarmsReach(const fake::FakeLanguageModel& model, int count) {
    for (int i = 0; i < 1000 && model.prewarms() < count; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return model.prewarms() == count;
}

std::vector<std::pair<std::string, int>> historyLines(const std::vector<MenuItem>& items) {
    std::vector<std::pair<std::string, int>> lines;
    for (const MenuItem& item : items) {
        if (item.action == MenuAction::copyHistoryItem) lines.emplace_back(item.title, item.tag);
    }
    return lines;
}

bool hasItem(const std::vector<MenuItem>& items, MenuAction action) {
    for (const MenuItem& item : items) {
        if (item.action == action) return true;
    }
    return false;
}

class ShellMenuTest : public ShellTest {
protected:
    // A dictation that fails with the recogniser's time limit; its audio is kept for a retry.
    void failOnce(DictationMode mode = DictationMode::normal) {
        speech.analysisHangs = true;
        holdTrigger(2.0, mode);
        wait(46.0);
        finishProcessing();
        speech.analysisHangs = false;
    }
};

TEST_F(ShellMenuTest, FreshMenuHasNoHistoryAndNothingToClear) {
    launch();
    EXPECT_EQ(menuText(),
              "オフライン動作（音声・文字の外部送信なし）\n"
              "操作: 右 Super キーを押しながら話す\n"
              "英語モード: Shift + 右 Super を押しながら話す\n"
              "---\n"
              "不要な言葉を削除する（ああ・うん・えーと等）\n"
              "  現在: オン（不要語だけ削除・原文維持）\n"
              "---\n"
              "設定を開く...\n"
              "自分の辞書を開く\n"
              "---\n"
              "最近の文字起こし（クリックでコピー）\n"
              "  まだ履歴はありません\n"
              "---\n"
              "nupo 2 を終了\n");
}

TEST_F(ShellMenuTest, MenuIsReadAfreshAtEachOpening) {
    launch();
    workspace.setRunningApplicationCount("dev.nupo.app", 1);
    accessibility.setTrusted(false);
    std::vector<MenuItem> items = openMenu();
    EXPECT_EQ(items[1].title, "⚠ Google 版 nupo 起動中（nupo 2 録音停止中・Google 版は引き続き反応）");
    EXPECT_EQ(items[4].title, "⚠ 権限の設定が必要です（クリックで確認）");

    workspace.setRunningApplicationCount("dev.nupo.app", 0);
    accessibility.setTrusted(true);
    items = openMenu();
    EXPECT_FALSE(hasItem(items, MenuAction::openPermissions));
    EXPECT_EQ(items[1].title, "操作: 右 Super キーを押しながら話す");
}

TEST_F(ShellMenuTest, FailureOffersRetryAndClear) {
    launch();
    failOnce();
    const std::string menu = menuText();
    EXPECT_NE(menu.find("\n↻ 前回の失敗した音声を再処理\n---\n"), std::string::npos) << menu;
    EXPECT_NE(menu.find("  まだ履歴はありません\n履歴と失敗音声を消去\n"), std::string::npos) << menu;

    clearHudPhases();
    ASSERT_TRUE(statusBar.choose("履歴と失敗音声を消去"));
    EXPECT_EQ(hudPhases(), Lines{"done: 履歴と失敗音声を消去しました"});
    EXPECT_FALSE(app->failedAudioData().has_value());
    EXPECT_FALSE(hasItem(openMenu(), MenuAction::retryFailedAudio));
    EXPECT_FALSE(hasItem(openMenu(), MenuAction::clearHistoryAndFailedAudio));
}

TEST_F(ShellMenuTest, EnglishRetryRunsInEnglishAndPastesWhereTheFocusIsWhenChosen) {
    launch();
    failOnce(DictationMode::english);
    EXPECT_EQ(app->failedDictationMode(), DictationMode::english);
    ASSERT_NE(menuText().find("↻ 前回の失敗した音声を再処理（英語モード）\n"), std::string::npos);

    model.replies = {fake::FakeModelReply::answer("It is sunny today.")};
    focusElsewhere();
    clearHudPhases();
    ASSERT_TRUE(statusBar.choose(MenuAction::retryFailedAudio));
    EXPECT_FALSE(app->failedAudioData().has_value());  // taken for the retry
    finishProcessing();
    EXPECT_EQ(hudPhases(),
              (Lines{"transcribing english", "polishing english", "done: 英文を入力しました", "idle"}));
    EXPECT_EQ(pastedTexts(), Lines{"It is sunny today."});
    EXPECT_TRUE(recordingsOnDisk().empty());
}

TEST_F(ShellMenuTest, TheRecordingOfAKilledRunIsOfferedForOneRetryAtTheNextLaunch) {
    // What a run killed while transcribing leaves behind, and an older one from before it.
    std::filesystem::create_directories(audioFolder());
    std::ofstream(audioFolder() / "nupo-2-killed.m4a", std::ios::binary) << std::string(400, 'k');
    std::ofstream(audioFolder() / "nupo-2-older.m4a", std::ios::binary) << std::string(400, 'o');
    std::filesystem::last_write_time(
        audioFolder() / "nupo-2-older.m4a",
        std::filesystem::file_time_type::clock::now() - std::chrono::minutes(20));

    launch();
    EXPECT_EQ(hudPhases(), Lines{"done: 前回中断された音声を残しました（メニューから再処理できます）"});
    ASSERT_TRUE(app->failedAudioData().has_value());
    EXPECT_EQ(*app->failedAudioData(), std::vector<std::uint8_t>(400, 'k'));
    // Deleted like any other: the audio lives on in memory only.
    EXPECT_TRUE(recordingsOnDisk().empty());

    ASSERT_TRUE(statusBar.choose(MenuAction::retryFailedAudio));
    finishProcessing();
    EXPECT_EQ(pastedTexts(), Lines{"今日は晴れです。"});
    EXPECT_EQ(app->history().size(), 1u);
    EXPECT_FALSE(app->failedAudioData().has_value());
    EXPECT_FALSE(hasItem(openMenu(), MenuAction::retryFailedAudio));
    EXPECT_TRUE(recordingsOnDisk().empty());
}

TEST_F(ShellMenuTest, RetryThatFailsAgainKeepsTheAudio) {
    launch();
    failOnce();
    speech.analysisHangs = true;
    ASSERT_TRUE(statusBar.choose(MenuAction::retryFailedAudio));
    EXPECT_FALSE(hasItem(openMenu(), MenuAction::retryFailedAudio));  // processing
    wait(46.0);
    finishProcessing();
    EXPECT_TRUE(app->failedAudioData().has_value());
    EXPECT_TRUE(hasItem(openMenu(), MenuAction::retryFailedAudio));
    EXPECT_TRUE(recordingsOnDisk().empty());
}

TEST_F(ShellMenuTest, RetryWhoseFileCannotBeWrittenKeepsTheAudioAndTheItem) {
    launch();
    failOnce();
    // Something that is not a folder now stands where the audio folder was.
    std::filesystem::remove_all(audioFolder());
    std::ofstream(audioFolder()) << "x";
    clearHudPhases();
    ASSERT_TRUE(statusBar.choose(MenuAction::retryFailedAudio));
    ASSERT_EQ(hudPhases().size(), 1u);
    EXPECT_EQ(hudPhases()[0].rfind("error: 音声データの再準備に失敗しました: ", 0), 0u) << hudPhases()[0];
    EXPECT_FALSE(app->isProcessing());
    EXPECT_TRUE(app->failedAudioData().has_value());
    EXPECT_TRUE(hasItem(openMenu(), MenuAction::retryFailedAudio));
}

TEST_F(ShellMenuTest, ProcessingHidesTheRetryAndClearingThenKeepsRetainedAudio) {
    launch();
    dictate();
    speech.analysisHangs = true;
    holdTrigger(2.0);
    ASSERT_TRUE(app->isProcessing());
    std::vector<MenuItem> items = openMenu();
    EXPECT_FALSE(hasItem(items, MenuAction::retryFailedAudio));
    EXPECT_TRUE(hasItem(items, MenuAction::clearHistoryAndFailedAudio));  // there is history
    ASSERT_TRUE(statusBar.choose("履歴と失敗音声を消去"));
    EXPECT_TRUE(app->history().empty());
    EXPECT_TRUE(app->isProcessing());  // the running dictation goes on
    desktop.pressEscape();
    finishProcessing();
    EXPECT_TRUE(app->failedAudioData().has_value());
}

TEST_F(ShellMenuTest, LongTextsAreListedOnOneShortLine) {
    launch();
    const std::string thirty = "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十";
    ASSERT_EQ(text::characterCount(thirty), 30u);
    speechSays(thirty);
    dictate();
    EXPECT_EQ(
        historyLines(openMenu()),
        (std::vector<std::pair<std::string, int>>{{"  " + text::characterPrefix(thirty, 28) + "…", 0}}));
}

TEST_F(ShellMenuTest, EightDictationsListFiveAndTheThirdCanBeCopied) {
    AppSettings settings;
    settings.restoreClipboard = false;
    storeSettings(settings);
    launch();
    for (int i = 1; i <= 8; ++i) {
        speechSays("第" + std::to_string(i) + "文です。");
        dictate();
    }
    ASSERT_EQ(app->history().size(), 8u);
    EXPECT_EQ(historyLines(openMenu()), (std::vector<std::pair<std::string, int>>{{"  第8文です。", 0},
                                                                                  {"  第7文です。", 1},
                                                                                  {"  第6文です。", 2},
                                                                                  {"  第5文です。", 3},
                                                                                  {"  第4文です。", 4}}));
    clearHudPhases();
    ASSERT_TRUE(statusBar.choose(MenuAction::copyHistoryItem, 2));
    EXPECT_EQ(clipboard.string(), "第6文です。");
    EXPECT_TRUE(clipboard.isCurrentHostOnly());
    EXPECT_EQ(hudPhases(), Lines{"done: 履歴をコピーしました"});
    wait(5.0);
    EXPECT_EQ(clipboard.string(), "第6文です。");  // not put back
}

TEST_F(ShellMenuTest, CopyingAStaleTagDoesNothing) {
    launch();
    dictate();
    clearHudPhases();
    app->copyHistoryItem(1);
    app->copyHistoryItem(-1);
    EXPECT_TRUE(hudPhases().empty());
    EXPECT_EQ(clipboard.string(), ShellTest::userClipboard);
}

TEST_F(ShellMenuTest, HistoryKeepsTheTenNewest) {
    launch();
    for (int i = 1; i <= 11; ++i) {
        speechSays("文" + std::to_string(i));
        dictate();
    }
    ASSERT_EQ(app->history().size(), 10u);
    EXPECT_EQ(app->history().front().finalText, "文11");
    EXPECT_EQ(app->history().back().finalText, "文2");
}

TEST_F(ShellMenuTest, EnglishModeTwiceWithinThirtySecondsPrewarmsOnce) {
    launch();
    model.responder = [](const fake::FakeModelRequest&) {
        return fake::FakeModelReply::answer("It is sunny today.");
    };
    dictate(2.0, DictationMode::english);
    const auto first = app->lastPrewarmAt();
    ASSERT_TRUE(first.has_value());
    wait(10.0);
    dictate(2.0, DictationMode::english);
    EXPECT_EQ(app->lastPrewarmAt(), first);
    EXPECT_TRUE(prewarmsReach(model, 1));

    wait(30.0);
    // Shift during a normal recording prewarms as well.
    pressTrigger();
    wait(1.0);
    desktop.pressShift();
    EXPECT_NE(app->lastPrewarmAt(), first);
    wait(1.0);
    releaseTrigger();
    desktop.releaseShift();
    finishProcessing();
    EXPECT_TRUE(prewarmsReach(model, 2));
    EXPECT_EQ(pastedTexts().size(), 3u);
}

TEST_F(ShellMenuTest, TogglingPolishIsSavedAndShownInTheOpenSettingsWindow) {
    launch();
    ASSERT_TRUE(statusBar.choose("設定を開く..."));
    clearHudPhases();
    ASSERT_TRUE(statusBar.choose("不要な言葉を削除する（ああ・うん・えーと等）"));
    EXPECT_EQ(hudPhases(), Lines{"done: しゃべったまま文字化モードにしました"});
    EXPECT_FALSE(app->settings().enablePolish);
    EXPECT_FALSE(AppSettings::load(defaults).enablePolish);
    EXPECT_FALSE(app->settingsModel()->settings().enablePolish);
    std::vector<MenuItem> items = openMenu();
    EXPECT_EQ(items[4].state, MenuItemState::off);
    EXPECT_EQ(items[5].title, "  現在: オフ（しゃべったまま文字化）");

    ASSERT_TRUE(statusBar.choose(MenuAction::togglePolish));
    EXPECT_EQ(hudPhases().back(), "done: 不要な言葉の削除をオンにしました");
    EXPECT_TRUE(AppSettings::load(defaults).enablePolish);
    EXPECT_TRUE(app->settingsModel()->settings().enablePolish);
}

TEST_F(ShellMenuTest, SettingsWindowIsMadeOnceAndShowsTheRequestedTab) {
    launch();
    EXPECT_EQ(application.policyChanges(), std::vector{ActivationPolicy::accessory});
    ASSERT_TRUE(statusBar.choose("設定を開く..."));
    EXPECT_EQ(windows.windowsMade(), 1u);
    SettingsWindowStyle style;
    style.title = "nupo 2 設定";
    EXPECT_EQ(windows.style(), style);
    EXPECT_EQ(application.activationPolicy(), ActivationPolicy::regular);
    EXPECT_TRUE(app->settingsModel()->isWindowVisible());
    wait(0.08);  // brought forward once more
    EXPECT_EQ(windows.effects(),
              (std::vector<fake::WindowEffect>{fake::window_effect::Centered{},
                                               fake::window_effect::OrderedFront{SettingsTab::general},
                                               fake::window_effect::OrderedFront{SettingsTab::general}}));
    EXPECT_EQ(application.activations(), 2u);

    windows.userCloses();
    EXPECT_EQ(application.activationPolicy(), ActivationPolicy::accessory);
    EXPECT_FALSE(app->settingsModel()->isWindowVisible());
    wait(1.0);

    ASSERT_TRUE(statusBar.choose(MenuAction::togglePolish));  // while closed
    app->openSettingsWindow(SettingsTab::permissions);
    EXPECT_EQ(windows.windowsMade(), 1u);
    EXPECT_EQ(windows.shownTabs().back(), SettingsTab::permissions);
    EXPECT_EQ(application.activationPolicy(), ActivationPolicy::regular);
    EXPECT_FALSE(app->settingsModel()->settings().enablePolish);  // the delegate's settings copied in

    // Closed before the second bring-forward: it stays closed.
    windows.userCloses();
    wait(0.1);
    EXPECT_FALSE(windows.isVisible());
}

TEST_F(ShellMenuTest, SettingsAppliedInTheWindowAreToldOnceTheDictationHasThem) {
    launch();
    std::vector<TriggerKey> told;
    app->onSettingsChanged = [&](const AppSettings& settings) {
        told.push_back(settings.triggerKey);
        EXPECT_EQ(app->settings().triggerKey, settings.triggerKey);
    };
    ASSERT_TRUE(statusBar.choose("設定を開く..."));
    SettingsModel& model = *app->settingsModel();
    AppSettings edited = model.settings();
    edited.triggerKey = TriggerKey::rightOption;
    model.setSettings(edited);
    model.applySettingsChange();
    EXPECT_EQ(told, std::vector{TriggerKey::rightOption});
}

TEST_F(ShellMenuTest, WarningItemsOpenTheirTabs) {
    workspace.setRunningApplicationCount("dev.nupo.app", 1);
    launch();
    ASSERT_TRUE(statusBar.choose("⚠ Google 版 nupo 起動中（nupo 2 録音停止中・Google 版は引き続き反応）"));
    EXPECT_EQ(windows.shownTabs().back(), SettingsTab::general);
    accessibility.setTrusted(false);
    ASSERT_TRUE(statusBar.choose("⚠ 権限の設定が必要です（クリックで確認）"));
    EXPECT_EQ(windows.shownTabs().back(), SettingsTab::permissions);
    EXPECT_EQ(app->settingsModel()->selectedTab(), SettingsTab::permissions);
}

TEST_F(ShellMenuTest, DictionaryOpensInItsApplication) {
    launch();
    const std::filesystem::path file = root / "data" / "nupo-2" / "dictionary.txt";
    EXPECT_TRUE(std::filesystem::exists(file));  // made at launch
    std::filesystem::remove(file);
    ASSERT_TRUE(statusBar.choose("自分の辞書を開く"));
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(workspace.requests(),
              std::vector<fake::WorkspaceRequest>{fake::workspace_request::OpenFile{file}});

    workspace.setFails(fake::WorkspaceRequestKind::openFile);
    clearHudPhases();
    ASSERT_TRUE(statusBar.choose("自分の辞書を開く"));
    EXPECT_EQ(hudPhases(), Lines{"error: 辞書ファイルを開けませんでした: " + file.string()});
}

TEST_F(ShellMenuTest, MainMenuQuitEndsTheProgram) {
    launch();
    EXPECT_EQ(application.mainMenu(), MainMenu::buildItems());
    int terminations = 0;
    application.onTerminate = [&] {
        ++terminations;
        app->applicationWillTerminate();
    };
    EXPECT_TRUE(application.chooseMainMenuItem("編集", "コピー"));  // the focused field's business
    EXPECT_EQ(terminations, 0);
    EXPECT_TRUE(application.chooseMainMenuItem("nupo 2", "nupo 2 を終了"));
    EXPECT_EQ(terminations, 1);
    EXPECT_FALSE(desktop.registrationCount() > 0);
}

TEST_F(ShellMenuTest, QuittingRightAfterAPasteGivesTheUserTheirClipboardBack) {
    launch();
    speechSays("こんにちは");
    holdTrigger(2.0);
    executor.runUntil([this] { return !app->isProcessing(); });
    ASSERT_EQ(clipboard.string(), "こんにちは");  // pasted; the restore is 1.2 s away
    app->applicationWillTerminate();
    EXPECT_EQ(clipboard.string(), userClipboard);
}

TEST_F(ShellMenuTest, UnreadableSettingsAreKeptAsideAndToldOnceAtLaunch) {
    defaults.setData(AppSettings::storageKey, "{ broken");
    launch();
    const Lines phases = hudPhases();
    ASSERT_EQ(phases.size(), 1u);
    EXPECT_THAT(phases[0], ::testing::StartsWith(
                               "error: 設定を読み込めなかったため、既定の設定で起動しました（元の設定は「"
                               "dev.nupo2.app.settings.unreadable-"));
    EXPECT_EQ(app->settings(), AppSettings{});
    // Toggling a setting writes a new document; the kept one stays.
    ASSERT_TRUE(statusBar.choose("不要な言葉を削除する（ああ・うん・えーと等）"));
    int kept = 0;
    for (const auto& [key, bytes] : defaults.contents()) kept += bytes == "{ broken" ? 1 : 0;
    EXPECT_EQ(kept, 1);
}

TEST_F(ShellMenuTest, AnEnginesNoticeIsToldOnceAtLaunchAndJoinsTheSettingsNotice) {
    enginesNotice = "エンジンの設定を読み込めませんでした。";
    launch();
    EXPECT_EQ(hudPhases(), Lines{"error: エンジンの設定を読み込めませんでした。"});
    app.reset();
    executor.runUntilIdle();

    clearHudPhases();
    defaults.setData(AppSettings::storageKey, "{ broken");
    launch();
    const Lines phases = hudPhases();
    ASSERT_EQ(phases.size(), 1u);
    EXPECT_THAT(phases[0], ::testing::StartsWith("error: 設定を読み込めなかったため"));
    EXPECT_THAT(phases[0], ::testing::EndsWith("\nエンジンの設定を読み込めませんでした。"));
}

TEST_F(ShellMenuTest, AnAudioFolderThatCannotBePreparedIsToldInTheUsersWords) {
    launch();
    std::ofstream(root / "tmp" / "nupo-2-audio") << "a file where the folder belongs";
    clearHudPhases();
    holdTrigger(1.0);
    const Lines phases = hudPhases();
    ASSERT_EQ(phases.size(), 2u);
    EXPECT_EQ(phases[0], "recording normal");
    EXPECT_THAT(phases[1], ::testing::StartsWith("error: 録音を開始できませんでした（"));
    EXPECT_THAT(phases[1], ::testing::EndsWith("）。"));
}

TEST_F(ShellMenuTest, LaunchAndTerminationRemoveOrphanedRecordings) {
    std::filesystem::create_directories(audioFolder());
    std::ofstream(audioFolder() / "nupo-2-OLD.m4a") << "x";
    std::ofstream(root / "tmp" / "nupo-2-OLDER.m4a") << "x";
    std::ofstream(audioFolder() / "nupo-2-notes.txt") << "x";
    launch();
    EXPECT_TRUE(recordingsOnDisk().empty());
    EXPECT_TRUE(std::filesystem::exists(audioFolder() / "nupo-2-notes.txt"));
    EXPECT_EQ(hudPanels.panelsMade(), 1);  // the HUD panel exists, hidden
    EXPECT_FALSE(hudPanels.panel().onScreen);
    EXPECT_EQ(statusBar.currentImage(), (StatusImage{StatusSymbol::mic, "nupo 2", true}));

    pressTrigger();
    wait(1.0);
    std::ofstream(root / "tmp" / "nupo-2-LEFT.m4a") << "x";
    app->applicationWillTerminate();
    EXPECT_TRUE(recordingsOnDisk().empty());
    EXPECT_FALSE(app->isRecording());
    EXPECT_EQ(microphone.activeRecorders(), 0);
}

TEST_F(ShellMenuTest, WithoutAPanelIconDictationStillWorks) {
    statusBar.available = false;
    launch();
    dictate();
    EXPECT_EQ(pastedTexts(), Lines{"今日は晴れです。"});
    EXPECT_TRUE(statusBar.images().empty());
}

TEST_F(ShellMenuTest, AnIconThatCannotBeMadeLeavesThePreviousOne) {
    statusBar.setSymbolUnavailable(StatusSymbol::waveformCircleFill);
    launch();
    dictate();
    EXPECT_EQ(icons(), (Lines{"mic", "sparkles", "mic"}));
    EXPECT_EQ(statusBar.refusedImages(), 1u);
}

TEST_F(ShellMenuTest, EscapeWhileIdleDoesNothing) {
    launch();
    desktop.pressEscape();
    wait(1.0);
    EXPECT_TRUE(hudPhases().empty());
}

TEST_F(ShellMenuTest, GoingAwayWhileProcessingStillDeletesTheRecording) {
    launch();
    speech.analysisHangs = true;
    holdTrigger(2.0);
    ASSERT_TRUE(app->isProcessing());
    ASSERT_FALSE(recordingsOnDisk().empty());
    app.reset();
    executor.runUntilNothingScheduled();
    EXPECT_TRUE(recordingsOnDisk().empty());
    EXPECT_EQ(speech.analysesRunning, 0);
}

TEST_F(ShellMenuTest, GoingAwayWhileAskingForTheMicrophoneShowsNothingLater) {
    microphone.status = MicrophoneAuthorization::notDetermined;
    microphone.holdAccessRequest = true;
    launch();
    windows.userCloses();
    holdTrigger(1.0);
    holdTrigger(1.0);  // a second press while the question is open asks nothing more
    app.reset();
    microphone.answerAccessRequest();
    executor.runUntilNothingScheduled();
    EXPECT_EQ(microphone.accessRequests, 1);
    EXPECT_TRUE(hudPhases().empty());
}

TEST_F(ShellMenuTest, SecureInputCheckedAgainWhenTheRecordingWouldStart) {
    launch();
    secureInput.setEnabled(true);  // came on between the key press and the start
    app->handleHotkeyAction(hotkey_action::StartRecording{DictationMode::normal});
    EXPECT_EQ(hudPhases(), Lines{"error: パスワード入力欄やセキュア入力中は音声入力を利用できません"});
    EXPECT_TRUE(microphone.recorders().empty());
}

}  // namespace
}  // namespace nupo::testing
