#include "app/shell/dictation_messages.h"

#include "core/model/trigger_key.h"

namespace nupo {

namespace {
AppPhase error(std::string_view message) { return phase::Error{std::string(message)}; }
AppPhase done(std::string_view message) { return phase::Done{std::string(message)}; }
}  // namespace

std::string DictationMessages::otherEditionRunningAtLaunch() {
    return "Google 版 nupo が起動中です。Google 版は引き続き" +
           std::string(shortName(TriggerKey::rightCommand)) +
           " に反応するため、終了するか録音キーを分けてください";
}

std::string DictationMessages::otherEditionStoppedRecording() {
    return "Google 版 nupo が起動中のため nupo 2 を停止しました（Google 版は引き続き" +
           std::string(shortName(TriggerKey::rightCommand)) +
           " に反応するため、終了するか録音キーを分けてください）";
}

AppPhase DictationMessages::forCancel(CancelReason reason, double elapsedSeconds) {
    switch (reason) {
        case CancelReason::chordedShortcut:
            return elapsedSeconds >= chordedShortcutMessageSeconds ? error(chordedShortcutCancelled)
                                                                   : phase::Idle{};
        case CancelReason::focusLost:
            return elapsedSeconds >= focusLostMessageSeconds ? error(focusLostCancelled) : phase::Idle{};
        case CancelReason::userCancelled: return error(userCancelled);
        case CancelReason::tooShort: return phase::Idle{};
    }
    return phase::Idle{};
}

AppPhase DictationMessages::forPasteResult(PasteResult result, DictationMode mode, bool wasPolished) {
    switch (result) {
        case PasteResult::pasted:
            if (mode == DictationMode::english) return done("英文を入力しました");
            return done(wasPolished ? "入力しました" : "そのまま入力しました");
        case PasteResult::copiedAccessibilityMissing:
            return error(
                "クリップボードにコピーしました（自動入力には「デバイスの制御とデータへのアクセス」許可が必要"
                "です）");
        case PasteResult::copiedKeystrokeFailed:
            return error(
                "クリップボードにコピーしました（自動貼り付けに失敗したため Ctrl+V で貼り付けてください）");
        case PasteResult::clipboardWriteFailed:
            return error("クリップボードへの書き込みに失敗しました（メニューの履歴からコピーできます）");
        case PasteResult::secureInputActive:
            return error(
                "パスワード入力欄に切り替わったため入力を中止しました（メニューの履歴からコピーできます）");
        case PasteResult::skippedToProtectClipboard:
            return error(
                "元のクリップボードを保護するため貼り付けを見送りました（メニューの履歴からコピーできます）");
        case PasteResult::skippedClipboardChanged:
            return error(
                "別のコピー操作を検出したため貼り付けを見送りました（メニューの履歴からコピーできます）");
        case PasteResult::copiedFocusChanged:
            return error(
                "別の入力欄または画面に切り替わったためクリップボードへコピーしました（Ctrl+V "
                "で貼り付けできます）");
        case PasteResult::skippedFocusChanged:
            return error(
                "別の入力欄または画面に切り替わったため貼り付けを見送りました（メニューの履歴からコピーできま"
                "す）");
        case PasteResult::cancelled: return error(processingCancelled);
    }
    return error(processingCancelled);
}

std::string DictationMessages::retryableFailure(std::string_view description) {
    return std::string(description.empty() ? unknownError : description) + std::string(retrySuffix);
}

std::string DictationMessages::dictionaryOpenFailed(std::string_view path) {
    return "辞書ファイルを開けませんでした: " + std::string(path);
}

}  // namespace nupo
