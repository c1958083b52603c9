#include "app/shell/status_menu.h"

#include <variant>

#include "core/model/overloaded.h"
#include "core/text/text.h"

namespace nupo {

StatusSymbol StatusMenu::symbolFor(const AppPhase& phase) {
    return std::visit(Overloaded{
                          [](const phase::Recording&) { return StatusSymbol::waveformCircleFill; },
                          [](const phase::Transcribing&) { return StatusSymbol::sparkles; },
                          [](const phase::Polishing&) { return StatusSymbol::sparkles; },
                          [](const auto&) { return StatusSymbol::mic; },
                      },
                      phase);
}

StatusImage StatusMenu::imageFor(const AppPhase& phase) {
    return StatusImage{symbolFor(phase), std::string(iconDescription), true};
}

std::string StatusMenu::operationLine(TriggerKey key) {
    return "操作: " + std::string(shortName(key)) + " キーを押しながら話す";
}

std::string StatusMenu::englishModeLine(TriggerKey key) {
    return "英語モード: Shift + " + std::string(shortName(key)) + " を押しながら話す";
}

std::string StatusMenu::shortenedHistoryText(std::string_view finalText) {
    // CR LF is one character, so it becomes one space; a lone CR counts as a break too.
    std::string oneLine;
    oneLine.reserve(finalText.size());
    for (std::size_t i = 0; i < finalText.size(); ++i) {
        const char c = finalText[i];
        if (c == '\r' && i + 1 < finalText.size() && finalText[i + 1] == '\n') {
            oneLine += ' ';
            ++i;
        } else if (c == '\n' || c == '\r') {
            oneLine += ' ';
        } else {
            oneLine += c;
        }
    }
    const std::string trimmed = text::trim(oneLine);
    if (text::characterCount(trimmed) <= historyTitleCharacters) return trimmed;
    return text::characterPrefix(trimmed, historyTitleCharacters) + "…";
}

std::vector<MenuItem> StatusMenu::buildItems(const StatusMenuState& state) {
    std::vector<MenuItem> items;
    items.push_back(MenuItem::label("オフライン動作（音声・文字の外部送信なし）"));
    if (state.otherEditionRunning) {
        items.push_back(
            MenuItem::command(state.triggerKey == TriggerKey::rightCommand
                                  ? "⚠ Google 版 nupo 起動中（nupo 2 録音停止中・Google 版は引き続き反応）"
                                  : "⚠ Google 版 nupo が同時に起動しています",
                              MenuAction::openSettings));
    }
    items.push_back(MenuItem::label(operationLine(state.triggerKey)));
    items.push_back(MenuItem::label(englishModeLine(state.triggerKey)));
    if (state.permissionsMissing) {
        items.push_back(
            MenuItem::command("⚠ 権限の設定が必要です（クリックで確認）", MenuAction::openPermissions));
    }
    const bool canRetry = state.hasFailedAudio && !state.isProcessing;
    if (canRetry) {
        items.push_back(MenuItem::command(state.failedDictationMode == DictationMode::english
                                              ? "↻ 前回の失敗した音声を再処理（英語モード）"
                                              : "↻ 前回の失敗した音声を再処理",
                                          MenuAction::retryFailedAudio));
    }
    items.push_back(MenuItem::separator());

    MenuItem polish =
        MenuItem::command("不要な言葉を削除する（ああ・うん・えーと等）", MenuAction::togglePolish);
    polish.state = state.enablePolish ? MenuItemState::on : MenuItemState::off;
    items.push_back(polish);
    items.push_back(MenuItem::label(state.enablePolish ? "  現在: オン（不要語だけ削除・原文維持）"
                                                       : "  現在: オフ（しゃべったまま文字化）"));
    items.push_back(MenuItem::separator());

    items.push_back(MenuItem::command("設定を開く...", MenuAction::openSettings, ","));
    items.push_back(MenuItem::command("自分の辞書を開く", MenuAction::openDictionary));
    items.push_back(MenuItem::separator());

    items.push_back(MenuItem::label("最近の文字起こし（クリックでコピー）"));
    if (state.historyTexts.empty()) {
        items.push_back(MenuItem::label("  まだ履歴はありません"));
    } else {
        for (std::size_t i = 0; i < state.historyTexts.size() && i < listedHistoryItems; ++i) {
            MenuItem line = MenuItem::command("  " + shortenedHistoryText(state.historyTexts[i]),
                                              MenuAction::copyHistoryItem);
            line.tag = static_cast<int>(i);
            items.push_back(std::move(line));
        }
    }
    if (!state.historyTexts.empty() || canRetry) {
        items.push_back(MenuItem::command("履歴と失敗音声を消去", MenuAction::clearHistoryAndFailedAudio));
    }
    items.push_back(MenuItem::separator());
    items.push_back(MenuItem::command("nupo 2 を終了", MenuAction::quit, "q"));
    return items;
}

std::vector<MenuItem> MainMenu::buildItems() {
    MenuItem redo = MenuItem::command("やり直す", MenuAction::redo, "Z");
    redo.keyEquivalentModifierMask = menu_modifier::command | menu_modifier::shift;
    return {
        MenuItem::withSubmenu("nupo 2", "nupo 2",
                              {
                                  MenuItem::command("ウィンドウを閉じる", MenuAction::closeWindow, "w"),
                                  MenuItem::separator(),
                                  MenuItem::command("nupo 2 を終了", MenuAction::quit, "q"),
                              }),
        MenuItem::withSubmenu("編集", "編集",
                              {
                                  MenuItem::command("取り消す", MenuAction::undo, "z"),
                                  redo,
                                  MenuItem::separator(),
                                  MenuItem::command("カット", MenuAction::cut, "x"),
                                  MenuItem::command("コピー", MenuAction::copy, "c"),
                                  MenuItem::command("ペースト", MenuAction::paste, "v"),
                                  MenuItem::command("すべてを選択", MenuAction::selectAll, "a"),
                              }),
    };
}

}  // namespace nupo
