// The status menu, the main menu, the icon per phase and the HUD texts, as pure functions.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell/dictation_messages.h"
#include "app/shell/status_menu.h"
#include "core/text/text.h"
#include "platform/fake/fake_status_item.h"

namespace nupo {
namespace {

std::string titles(const std::vector<MenuItem>& items) { return fake::describe(items); }

const MenuItem* find(const std::vector<MenuItem>& items, MenuAction action, int tag = 0) {
    for (const MenuItem& item : items) {
        if (item.action == action && item.tag == tag) return &item;
    }
    return nullptr;
}

TEST(StatusMenuTest, EmptyHistoryWithNothingToRetry) {
    const std::vector<MenuItem> items = StatusMenu::buildItems(StatusMenuState{});
    EXPECT_EQ(titles(items),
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
    // Information lines have no action and cannot be chosen.
    for (std::size_t i : {0u, 1u, 2u, 5u, 10u, 11u}) {
        EXPECT_FALSE(items[i].isEnabled) << items[i].title;
        EXPECT_EQ(items[i].action, MenuAction::none) << items[i].title;
    }
    EXPECT_EQ(items[4].action, MenuAction::togglePolish);
    EXPECT_EQ(items[4].state, MenuItemState::on);
    EXPECT_EQ(items[7].action, MenuAction::openSettings);
    EXPECT_EQ(items[7].keyEquivalent, ",");
    EXPECT_EQ(items[7].keyEquivalentModifierMask, menu_modifier::command);
    EXPECT_EQ(items[8].action, MenuAction::openDictionary);
    EXPECT_EQ(items[13].action, MenuAction::quit);
    EXPECT_EQ(items[13].keyEquivalent, "q");
}

TEST(StatusMenuTest, WarningsRetryAndClearAppearByState) {
    StatusMenuState state;
    state.triggerKey = TriggerKey::rightOption;
    state.enablePolish = false;
    state.otherEditionRunning = true;
    state.permissionsMissing = true;
    state.hasFailedAudio = true;
    state.failedDictationMode = DictationMode::english;
    const std::vector<MenuItem> items = StatusMenu::buildItems(state);
    EXPECT_EQ(titles(items),
              "オフライン動作（音声・文字の外部送信なし）\n"
              "⚠ Google 版 nupo が同時に起動しています\n"
              "操作: 右 Alt キーを押しながら話す\n"
              "英語モード: Shift + 右 Alt を押しながら話す\n"
              "⚠ 権限の設定が必要です（クリックで確認）\n"
              "↻ 前回の失敗した音声を再処理（英語モード）\n"
              "---\n"
              "不要な言葉を削除する（ああ・うん・えーと等）\n"
              "  現在: オフ（しゃべったまま文字化）\n"
              "---\n"
              "設定を開く...\n"
              "自分の辞書を開く\n"
              "---\n"
              "最近の文字起こし（クリックでコピー）\n"
              "  まだ履歴はありません\n"
              "履歴と失敗音声を消去\n"
              "---\n"
              "nupo 2 を終了\n");
    EXPECT_EQ(items[1].action, MenuAction::openSettings);
    EXPECT_EQ(items[4].action, MenuAction::openPermissions);
    EXPECT_EQ(items[5].action, MenuAction::retryFailedAudio);
    EXPECT_EQ(items[7].state, MenuItemState::off);
    EXPECT_EQ(items[15].action, MenuAction::clearHistoryAndFailedAudio);

    state.triggerKey = TriggerKey::rightCommand;
    state.failedDictationMode = DictationMode::normal;
    const std::vector<MenuItem> rightSuper = StatusMenu::buildItems(state);
    EXPECT_EQ(rightSuper[1].title, "⚠ Google 版 nupo 起動中（nupo 2 録音停止中・Google 版は引き続き反応）");
    EXPECT_EQ(rightSuper[5].title, "↻ 前回の失敗した音声を再処理");
}

TEST(StatusMenuTest, ProcessingHidesTheRetryAndTheClearItemNeedsHistoryThen) {
    StatusMenuState state;
    state.hasFailedAudio = true;
    state.isProcessing = true;
    std::vector<MenuItem> items = StatusMenu::buildItems(state);
    EXPECT_EQ(find(items, MenuAction::retryFailedAudio), nullptr);
    EXPECT_EQ(find(items, MenuAction::clearHistoryAndFailedAudio), nullptr);

    state.historyTexts = {"こんにちは"};
    items = StatusMenu::buildItems(state);
    EXPECT_EQ(find(items, MenuAction::retryFailedAudio), nullptr);
    EXPECT_NE(find(items, MenuAction::clearHistoryAndFailedAudio), nullptr);
}

TEST(StatusMenuTest, InstructionLinesNameEachTriggerKey) {
    const struct {
        TriggerKey key;
        const char* operation;
        const char* english;
    } cases[] = {
        {TriggerKey::rightCommand, "操作: 右 Super キーを押しながら話す",
         "英語モード: Shift + 右 Super を押しながら話す"},
        {TriggerKey::rightOption, "操作: 右 Alt キーを押しながら話す",
         "英語モード: Shift + 右 Alt を押しながら話す"},
        {TriggerKey::functionKey, "操作: 右 Ctrl キーを押しながら話す",
         "英語モード: Shift + 右 Ctrl を押しながら話す"},
    };
    for (const auto& c : cases) {
        StatusMenuState state;
        state.triggerKey = c.key;
        const std::vector<MenuItem> items = StatusMenu::buildItems(state);
        EXPECT_EQ(items[1].title, c.operation);
        EXPECT_EQ(items[2].title, c.english);
    }
}

TEST(StatusMenuTest, ListsFiveOfEightHistoryItemsTaggedByTheirIndex) {
    StatusMenuState state;
    for (int i = 0; i < 8; ++i) state.historyTexts.push_back("項目" + std::to_string(i));
    const std::vector<MenuItem> items = StatusMenu::buildItems(state);
    std::vector<std::string> listed;
    for (const MenuItem& item : items) {
        if (item.action != MenuAction::copyHistoryItem) continue;
        EXPECT_EQ(item.tag, static_cast<int>(listed.size()));
        EXPECT_TRUE(item.isChoosable());
        listed.push_back(item.title);
    }
    EXPECT_EQ(listed, (std::vector<std::string>{"  項目0", "  項目1", "  項目2", "  項目3", "  項目4"}));
    EXPECT_NE(find(items, MenuAction::clearHistoryAndFailedAudio), nullptr);
}

TEST(StatusMenuTest, HistoryTitlesAreOneLineOfAtMost28Characters) {
    const std::string twentyEight = "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふ";
    ASSERT_EQ(text::characterCount(twentyEight), 28u);
    const struct {
        std::string finalText;
        std::string title;
    } cases[] = {
        {twentyEight, twentyEight},
        {twentyEight + "へほ", twentyEight + "…"},
        {"一行目\n二行目\r\n三行目\r四", "一行目 二行目 三行目 四"},
        {"\n　前後の空白　\n", "前後の空白"},
        // User-perceived characters: a family emoji and a combining mark count once each.
        {std::string(27, 'a') + "👨‍👩‍👧" + "e\u0301",
         std::string(27, 'a') + "👨‍👩‍👧…"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StatusMenu::shortenedHistoryText(c.finalText), c.title) << c.finalText;
}

TEST(StatusMenuTest, IconSymbolPerPhase) {
    EXPECT_EQ(StatusMenu::symbolFor(phase::Recording{1.0, 0.5f, DictationMode::english}),
              StatusSymbol::waveformCircleFill);
    EXPECT_EQ(StatusMenu::symbolFor(phase::Transcribing{}), StatusSymbol::sparkles);
    EXPECT_EQ(StatusMenu::symbolFor(phase::Polishing{}), StatusSymbol::sparkles);
    EXPECT_EQ(StatusMenu::symbolFor(phase::Done{"x"}), StatusSymbol::mic);
    EXPECT_EQ(StatusMenu::symbolFor(phase::Error{"x"}), StatusSymbol::mic);
    EXPECT_EQ(StatusMenu::symbolFor(phase::Idle{}), StatusSymbol::mic);
    EXPECT_EQ(StatusMenu::imageFor(phase::Idle{}), (StatusImage{StatusSymbol::mic, "nupo 2", true}));
    EXPECT_EQ(systemSymbolName(StatusSymbol::waveformCircleFill), "waveform.circle.fill");
}

TEST(MainMenuTest, ApplicationAndEditMenus) {
    const std::vector<MenuItem> menu = MainMenu::buildItems();
    ASSERT_EQ(menu.size(), 2u);
    EXPECT_EQ(menu[0].title, "nupo 2");
    EXPECT_EQ(titles(menu[0].submenu), "ウィンドウを閉じる\n---\nnupo 2 を終了\n");
    EXPECT_EQ(menu[0].submenu[0].action, MenuAction::closeWindow);
    EXPECT_EQ(menu[0].submenu[0].keyEquivalent, "w");
    EXPECT_EQ(menu[0].submenu[2].action, MenuAction::quit);
    EXPECT_EQ(menu[0].submenu[2].keyEquivalent, "q");

    EXPECT_EQ(menu[1].title, "編集");
    EXPECT_EQ(menu[1].submenuTitle, "編集");
    EXPECT_EQ(titles(menu[1].submenu), "取り消す\nやり直す\n---\nカット\nコピー\nペースト\nすべてを選択\n");
    const std::vector<std::pair<MenuAction, std::string>> keys = {
        {MenuAction::undo, "z"},      {MenuAction::redo, "Z"}, {MenuAction::none, ""},
        {MenuAction::cut, "x"},       {MenuAction::copy, "c"}, {MenuAction::paste, "v"},
        {MenuAction::selectAll, "a"},
    };
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(menu[1].submenu[i].action, keys[i].first);
        EXPECT_EQ(menu[1].submenu[i].keyEquivalent, keys[i].second);
        const std::uint64_t mask = i == 1 ? 0x120000u : 0x100000u;
        if (!menu[1].submenu[i].isSeparator) {
            EXPECT_EQ(menu[1].submenu[i].keyEquivalentModifierMask, mask);
        }
    }
}

TEST(DictationMessagesTest, CancelMessagesDependOnReasonAndDuration) {
    const struct {
        CancelReason reason;
        double elapsed;
        AppPhase phase;
    } cases[] = {
        {CancelReason::chordedShortcut, 1.99, phase::Idle{}},
        {CancelReason::chordedShortcut, 2.0, phase::Error{"他のキーやクリック操作により録音を中止しました"}},
        {CancelReason::focusLost, 1.49, phase::Idle{}},
        {CancelReason::focusLost, 1.5, phase::Error{"別のアプリに切り替わったため録音を中止しました"}},
        {CancelReason::userCancelled, 0.0, phase::Error{"録音を中止しました"}},
        {CancelReason::tooShort, 0.3, phase::Idle{}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DictationMessages::forCancel(c.reason, c.elapsed), c.phase)
            << static_cast<int>(c.reason) << " " << c.elapsed;
    }
}

TEST(DictationMessagesTest, EveryPasteResultHasItsMessage) {
    const struct {
        PasteResult result;
        DictationMode mode;
        bool wasPolished;
        AppPhase phase;
    } cases[] = {
        {PasteResult::pasted, DictationMode::english, false, phase::Done{"英文を入力しました"}},
        {PasteResult::pasted, DictationMode::normal, true, phase::Done{"入力しました"}},
        {PasteResult::pasted, DictationMode::normal, false, phase::Done{"そのまま入力しました"}},
        {PasteResult::copiedAccessibilityMissing, DictationMode::normal, true,
         phase::Error{"クリップボードにコピーしました（自動入力には「デバイスの制御とデータへのアクセス」許可"
                      "が必要です）"}},
        {PasteResult::copiedKeystrokeFailed, DictationMode::normal, true,
         phase::Error{
             "クリップボードにコピーしました（自動貼り付けに失敗したため Ctrl+V で貼り付けてください）"}},
        {PasteResult::clipboardWriteFailed, DictationMode::normal, true,
         phase::Error{"クリップボードへの書き込みに失敗しました（メニューの履歴からコピーできます）"}},
        {PasteResult::secureInputActive, DictationMode::english, true,
         phase::Error{
             "パスワード入力欄に切り替わったため入力を中止しました（メニューの履歴からコピーできます）"}},
        {PasteResult::skippedToProtectClipboard, DictationMode::normal, true,
         phase::Error{
             "元のクリップボードを保護するため貼り付けを見送りました（メニューの履歴からコピーできます）"}},
        {PasteResult::skippedClipboardChanged, DictationMode::normal, true,
         phase::Error{
             "別のコピー操作を検出したため貼り付けを見送りました（メニューの履歴からコピーできます）"}},
        {PasteResult::copiedFocusChanged, DictationMode::normal, true,
         phase::Error{"別の入力欄または画面に切り替わったためクリップボードへコピーしました（Ctrl+V "
                      "で貼り付けできます）"}},
        {PasteResult::skippedFocusChanged, DictationMode::normal, true,
         phase::Error{"別の入力欄または画面に切り替わったため貼り付けを見送りました（メニューの履歴からコピー"
                      "できます）"}},
        {PasteResult::cancelled, DictationMode::normal, true,
         phase::Error{"処理を中止しました（メニューから再処理できます）"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DictationMessages::forPasteResult(c.result, c.mode, c.wasPolished), c.phase)
            << static_cast<int>(c.result);
    }
}

TEST(DictationMessagesTest, OtherEditionMessagesNameTheRightSuperKey) {
    EXPECT_EQ(DictationMessages::otherEditionRunningAtLaunch(),
              "Google 版 nupo が起動中です。Google 版は引き続き右 Super "
              "に反応するため、終了するか録音キーを分けてください");
    EXPECT_EQ(DictationMessages::otherEditionStoppedRecording(),
              "Google 版 nupo が起動中のため nupo 2 を停止しました（Google 版は引き続き右 Super "
              "に反応するため、終了するか録音キーを分けてください）");
    EXPECT_EQ(DictationMessages::retryableFailure("失敗しました"),
              "失敗しました（メニューから再処理できます）");
    EXPECT_EQ(DictationMessages::retryableFailure(""),
              "不明なエラーが発生しました（メニューから再処理できます）");
}

}  // namespace
}  // namespace nupo
