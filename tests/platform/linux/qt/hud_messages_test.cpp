// Every message the program shows in the HUD, drawn as the user sees it: each one must be read
// whole, with what it says to do at its end.

#include <gtest/gtest.h>

#include <QPalette>
#include <QRegularExpression>
#include <string>
#include <vector>

#include "app/hud/floating_hud_controller.h"
#include "app/hud/hud_content.h"
#include "app/recorder/audio_recorder.h"
#include "app/recorder/audio_recorder_error.h"
#include "app/shell/dictation_messages.h"
#include "core/model/app_settings.h"
#include "core/model/engine_settings.h"
#include "core/model/language_model_availability.h"
#include "core/pipeline/local_dictation_error.h"
#include "platform/linux/qt/hud_drawing.h"

namespace nupo {
namespace {

using Messages = DictationMessages;

AppPhase error(std::string_view message) { return phase::Error{std::string(message)}; }
AppPhase done(std::string_view message) { return phase::Done{std::string(message)}; }

// The shell's own texts, and what it makes of the errors of each step, in their longest forms:
// the engines' longest details, an address, a path in the home folder.
std::vector<AppPhase> everyMessage() {
    std::vector<AppPhase> phases;
    for (std::string_view text :
         {Messages::secureInputAtStart, Messages::secureInputDuringRecording, Messages::stillProcessing,
          Messages::microphoneDenied, Messages::microphoneRefused, Messages::chordedShortcutCancelled,
          Messages::focusLostCancelled, Messages::userCancelled, Messages::noSpeechDetected,
          Messages::processingCancelled, Messages::emptyTranscript, Messages::unknownError,
          Messages::interruptedRecordingKept}) {
        phases.push_back(error(text));
    }
    for (std::string_view text :
         {Messages::microphoneGranted, Messages::historyCopied, Messages::historyCleared,
          Messages::polishTurnedOn, Messages::polishTurnedOff}) {
        phases.push_back(done(text));
    }
    phases.push_back(error(Messages::otherEditionRunningAtLaunch()));
    phases.push_back(error(Messages::otherEditionStoppedRecording()));
    phases.push_back(error(Messages::dictionaryOpenFailed("/home/mika/.local/share/nupo-2/dictionary.txt")));
    for (CancelReason reason :
         {CancelReason::chordedShortcut, CancelReason::focusLost, CancelReason::userCancelled})
        phases.push_back(Messages::forCancel(reason, 10.0));
    for (PasteResult result :
         {PasteResult::skippedFocusChanged, PasteResult::copiedFocusChanged, PasteResult::pasted,
          PasteResult::copiedAccessibilityMissing, PasteResult::copiedKeystrokeFailed,
          PasteResult::clipboardWriteFailed, PasteResult::secureInputActive,
          PasteResult::skippedToProtectClipboard, PasteResult::skippedClipboardChanged}) {
        for (DictationMode mode : {DictationMode::normal, DictationMode::english}) {
            for (bool polished : {false, true})
                phases.push_back(Messages::forPasteResult(result, mode, polished));
        }
    }

    std::vector<std::string> failures = {
        LocalDictationError::speechModelNotInstalled("日本語").message(),
        LocalDictationError::speechRecognitionFailed("").message(),
        LocalDictationError::speechRecognitionFailed(
            "音声認識サーバー（http://"
            "127.0.0.1:8080）に接続できません。サーバーが動いているか確認してください")
            .message(),
        LocalDictationError::speechRecognitionFailed(
            "whisper-server が見つかりません。whisper.cpp の whisper-server を PATH "
            "の通ったフォルダに置くか、設定でその場所を指定してください")
            .message(),
        LocalDictationError::speechRecognitionFailed(
            "音声認識サーバーの URL「http://192.168.10.20:8080」はこの PC "
            "の外を指しています。録音を PC の外に送らないため使えません")
            .message(),
        LocalDictationError::speechRecognitionFailed(
            "音声認識サーバーに文字起こしの窓口がありません（404）。URL と API の種類を確認してください")
            .message(),
        LocalDictationError::polishingFailed(
            "言語モデルのサーバーが API キーを求めています（このアプリは鍵を保存しません）")
            .message(),
        LocalDictationError::englishTranslationFailed("").message(),
        LocalDictationError::timedOut("").message(),
        AudioRecorderError::failedToStart("サウンドサーバー（PulseAudio または PipeWire）に接続できません。")
            .message(),
        AudioRecorderError::permissionDenied().message(),
        AudioRecorderError::noActiveRecording().message(),
        AudioRecorderError::emptyAudio().message(),
    };
    for (const LanguageModelAvailability& availability :
         {LanguageModelAvailability{availability::DeviceNotEligible{}},
          LanguageModelAvailability{availability::NotEnabled{}},
          LanguageModelAvailability{availability::ModelNotReady{}},
          LanguageModelAvailability{availability::Unavailable{"サーバーが応答しません"}}}) {
        failures.push_back(
            LocalDictationError::languageModelUnavailable(statusDescription(availability)).message());
    }
    for (const std::string& failure : failures) {
        phases.push_back(error(Messages::retryableFailure(failure)));
    }
    phases.push_back(
        error(std::string(Messages::retryPreparationFailedPrefix) +
              "録音ファイルを開けません（/tmp/nupo-2-audio/4F0C2E1A-77B3-4D0E-9A41-0C5D2B7E9F10.m4a）"));

    // Both stored documents unreadable at launch: one message of two sentences.
    const SettingsLoadReport::Problem settings{"JSON ではありません",
                                               "dev.nupo2.app.settings.unreadable-20270103T101500Z"};
    EngineSettingsLoadReport engines;
    engines.problem =
        SettingsLoadReport::Problem{"JSON ではありません", "dev.nupo2.engines.unreadable-20270103T101500Z"};
    phases.push_back(error(settings.notice() + "\n" + engines.notice()));
    return phases;
}

HudTheme desktopTheme() {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(236, 236, 236));
    palette.setColor(QPalette::WindowText, Qt::black);
    return HudTheme::fromPalette(palette, 96.0, true);
}

QString withoutSpaces(QString text) { return text.remove(QRegularExpression(QStringLiteral("\\s"))); }

TEST(HudMessages, EveryMessageIsReadWholeWithItsAddressesAndPathsOnOneLine) {
    const HudTheme theme = desktopTheme();
    const QSizeF standard(FloatingHUDController::panelStyle.contentSize.width,
                          FloatingHUDController::panelStyle.contentSize.height);
    const QRegularExpression name(QStringLiteral("(https?://|~/|/)[!-~]*/[!-~]*"));
    for (const AppPhase& phase : everyMessage()) {
        const std::string message = std::holds_alternative<phase::Error>(phase)
                                        ? std::get<phase::Error>(phase).message
                                        : std::get<phase::Done>(phase).message;
        SCOPED_TRACE(message);
        const HudRow row = *hudContent(phase);
        const QSizeF panel = hudPanelSize(row, standard, theme);
        const HudLayout layout = layoutHudRow(row, panel, theme);
        const HudElementLayout& text = layout.elements.at(1);
        const std::string drawn = text.lines.join("|").toStdString();

        EXPECT_FALSE(text.elided) << drawn;
        EXPECT_EQ(withoutSpaces(text.lines.join("")), withoutSpaces(QString::fromStdString(message)))
            << drawn;
        EXPECT_LE(panel.width(), 640.0);
        EXPECT_LE(layout.capsule.height(), panel.height());
        EXPECT_LE(text.frame.right(), layout.capsule.right() - row.horizontalPadding + 1e-6);
        for (auto match = name.globalMatch(QString::fromStdString(message)); match.hasNext();) {
            const QString whole = match.next().captured(0);
            EXPECT_TRUE(std::any_of(text.lines.begin(), text.lines.end(),
                                    [&](const QString& line) { return line.contains(whole); }))
                << whole.toStdString() << " is cut: " << drawn;
        }
    }
}

}  // namespace
}  // namespace nupo
