#pragma once
// What the user reads in the HUD at the end of each step of a dictation, as pure functions
// and fixed texts.

#include <string>
#include <string_view>

#include "app/paste/paste_controller.h"
#include "core/hotkey/hotkey_state_machine.h"
#include "core/model/app_phase.h"
#include "core/model/dictation_mode.h"

namespace nupo {

struct DictationMessages {
    // A chorded shortcut or a switch to another application cancels silently before these.
    static constexpr double chordedShortcutMessageSeconds = 2.0;
    static constexpr double focusLostMessageSeconds = 1.5;
    // A silent recording this long or longer says so.
    static constexpr double silenceMessageSeconds = 1.5;

    static constexpr std::string_view secureInputAtStart =
        "パスワード入力欄やセキュア入力中は音声入力を利用できません";
    static constexpr std::string_view secureInputDuringRecording =
        "パスワード入力画面などが開かれたため録音を中止しました";
    static constexpr std::string_view stillProcessing = "前の入力を処理中です（Esc で中止できます）";
    static constexpr std::string_view microphoneDenied = "マイクの使用が許可されていません";
    static constexpr std::string_view microphoneGranted = "マイクを許可しました。もう一度長押しで話せます";
    static constexpr std::string_view microphoneRefused = "マイクの許可が必要です";
    static constexpr std::string_view chordedShortcutCancelled =
        "他のキーやクリック操作により録音を中止しました";
    static constexpr std::string_view focusLostCancelled = "別のアプリに切り替わったため録音を中止しました";
    static constexpr std::string_view userCancelled = "録音を中止しました";
    static constexpr std::string_view noSpeechDetected = "音声が検出されませんでした";
    static constexpr std::string_view processingCancelled =
        "処理を中止しました（メニューから再処理できます）";
    static constexpr std::string_view emptyTranscript = "音声が聞き取れませんでした";
    static constexpr std::string_view retrySuffix = "（メニューから再処理できます）";
    // At launch, when the recording of a run that ended abruptly was kept for a retry.
    static constexpr std::string_view interruptedRecordingKept =
        "前回中断された音声を残しました（メニューから再処理できます）";
    // An error that carries no description of its own.
    static constexpr std::string_view unknownError = "不明なエラーが発生しました";
    static constexpr std::string_view retryPreparationFailedPrefix = "音声データの再準備に失敗しました: ";
    static constexpr std::string_view historyCopied = "履歴をコピーしました";
    static constexpr std::string_view historyCleared = "履歴と失敗音声を消去しました";
    static constexpr std::string_view polishTurnedOn = "不要な言葉の削除をオンにしました";
    static constexpr std::string_view polishTurnedOff = "しゃべったまま文字化モードにしました";

    // The other edition reacts to the right Super key too: at launch, and at each refused
    // press.
    static std::string otherEditionRunningAtLaunch();
    static std::string otherEditionStoppedRecording();

    // The HUD after a cancelled recording that ran `elapsedSeconds`.
    static AppPhase forCancel(CancelReason reason, double elapsedSeconds);
    // The HUD after a paste (never called with `cancelled`, which retains the audio; it gives
    // the processing-cancelled message).
    static AppPhase forPasteResult(PasteResult result, DictationMode mode, bool wasPolished);
    // A failed processing step: the error's own words and the retry hint.
    static std::string retryableFailure(std::string_view description);
    // No application could open the dictionary file.
    static std::string dictionaryOpenFailed(std::string_view path);
};

}  // namespace nupo
