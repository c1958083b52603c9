#pragma once
// The settings window's texts, in this edition's words. The ones that depend on the model are
// built here so that every tab composes them the same way.

#include <cstddef>
#include <string>
#include <string_view>

#include "app/ports/language_model.h"
#include "core/model/trigger_key.h"

namespace nupo::settings_text {

// Tabs.
inline constexpr std::string_view generalTab = "基本設定";
inline constexpr std::string_view dictionaryTab = "自分の辞書";
inline constexpr std::string_view permissionsTab = "権限・AI 状態";

// ---- General ----------------------------------------------------------------------------------

inline constexpr std::string_view privacySection = "オフライン動作・プライバシー";
inline constexpr std::string_view privacyHeadline =
    "外部 API キー不要・月額料金なし・音声と文字の外部送信ゼロ";
inline constexpr std::string_view privacyDetail =
    "文字起こしも文章の整形もすべてこの PC の中で完結します。"
    "ネットワークに接続するのは音声認識モデルを初めて導入するときだけで、"
    "普段の利用はインターネットに接続していなくても動作します。";
inline constexpr std::string_view operationSection = "操作と言語";
inline constexpr std::string_view triggerKeyPicker = "録音キー";
inline constexpr std::string_view fnNote =
    "※ 右 Ctrl キーは、押したまま使うショートカットを持つアプリでは競合する場合があります。";
inline constexpr std::string_view languagePicker = "話す言語";
inline constexpr std::string_view playStartSound = "録音開始時に小さな効果音を鳴らす";
inline constexpr std::string_view preview = "試聴";
inline constexpr std::string_view finishingSection = "文章の仕上げと貼り付け";
inline constexpr std::string_view enablePolish = "不要な言葉だけ削除する（ああ・うん・えーと等）";
inline constexpr std::string_view restoreClipboard = "自動入力のあと、元のクリップボード内容を戻す";

std::string otherEditionGeneralWarning(TriggerKey key);
std::string englishModeLine(TriggerKey key);
std::string polishExplanation(TriggerKey key);

// ---- Dictionary -------------------------------------------------------------------------------

inline constexpr std::string_view unsavedMark = "（未保存）";
inline constexpr std::string_view openInEditor = "エディタで開く";
inline constexpr std::string_view revealInFolder = "フォルダを表示";
inline constexpr std::string_view quickAddPlaceholder =
    "単語を追加（例: nupo 2 または 誤変換 => 正しい表記）";
inline constexpr std::string_view quickAdd = "追加";
inline constexpr std::string_view kanjiReading = "ひらがな辞書で漢字の読み一致置換も行う";
inline constexpr std::string_view kanjiReadingDetail =
    "オンにすると「ひまわり => 向日葵」のような 3 "
    "文字以上のひらがなルールで、同音漢字（「日回り」等）も自動置換します"
    "（誤置換を防ぐため既定ではオフです）。";
inline constexpr std::string_view reload = "再読込";
inline constexpr std::string_view save = "変更を保存";

std::string entryCountLine(std::size_t count);
// A path in the home folder `home` is written from "~", as the user knows it.
std::string savedAtLine(std::string_view path, std::string_view home);

// ---- Permissions ------------------------------------------------------------------------------

inline constexpr std::string_view permissionsIntro =
    "オフライン音声入力と自動貼り付けのため、権限とローカル AI の状態を確認します。";
inline constexpr std::string_view otherEditionPermissionsWarning =
    "Google 版の nupo が同時に起動しています。録音キーが重なると Google 版は引き続き反応するため、"
    "Google 版を終了するか録音キーを分けてください。";
inline constexpr std::string_view microphoneHeadline = "1. マイクの使用許可";
inline constexpr std::string_view accessibilityHeadline = "2. デバイスの制御とデータへのアクセス";
inline constexpr std::string_view speechModelsHeadline = "3. オフライン音声認識モデル";
inline constexpr std::string_view languageModelHeadline = "4. ローカル言語モデル（英語モード）";
inline constexpr std::string_view authorized = "許可されています";
inline constexpr std::string_view microphoneMissing = "未許可です（音声を録音するために必要です）";
inline constexpr std::string_view accessibilityMissing =
    "未許可です（他アプリ操作中の録音キー検出と自動貼り付けに必要です）";
// The accessibility bus is switched on by the button itself, so the hint names the button
// rather than a place in the desktop's settings.
inline constexpr std::string_view accessibilityHint =
    "「アクセシビリティを有効にする」を押すと、デスクトップの支援技術（AT-SPI）がオンになります。";
inline constexpr std::string_view openSettings = "設定を開く";
inline constexpr std::string_view askPermission = "許可を求める";
inline constexpr std::string_view enableAccessibility = "アクセシビリティを有効にする";
inline constexpr std::string_view japaneseModelPrefix = "日本語 (ja-JP): ";
inline constexpr std::string_view englishModelPrefix = "英語 (en-US): ";
inline constexpr std::string_view modelInstalled = "導入済み（オフライン可）";
inline constexpr std::string_view modelMissing = "未導入";
inline constexpr std::string_view installJapanese = "日本語を導入";
inline constexpr std::string_view installEnglish = "英語を導入";
inline constexpr std::string_view noSpeechEngine =
    "音声認識エンジンが設定されていないため、音声入力はまだ利用できません。";
inline constexpr std::string_view openLanguageModelSettings = "設定を開く";
inline constexpr std::string_view refreshAll = "最新の状態に更新";

// ---- Permissions: the engines -----------------------------------------------------------------
// The engine kinds, the address messages, the detection messages and the warning for engines
// on another machine are the engine settings' own texts.

inline constexpr std::string_view speechEngineLabel = "音声認識エンジン";
inline constexpr std::string_view serverUrlLabel = "サーバーの URL";
inline constexpr std::string_view speechServerUrlPlaceholder = "例: http://127.0.0.1:8080";
inline constexpr std::string_view whisperServerPathLabel = "whisper-server の場所";
inline constexpr std::string_view whisperServerPathPlaceholder = "空欄のときは PATH から探します";
inline constexpr std::string_view languageModelUrlPlaceholder =
    "空欄のときは使いません（例: http://127.0.0.1:8080）";
inline constexpr std::string_view languageModelLabel = "モデル";
inline constexpr std::string_view languageModelPlaceholder = "空欄のときはサーバーの最初のモデル";
inline constexpr std::string_view detect = "検出";
// Before the first search, in place of its result.
inline constexpr std::string_view detectHint =
    "この PC で動いている llama-server・Ollama・LM Studio を探します。";
inline constexpr std::string_view useDetectedServer = "使う";
inline constexpr std::string_view detectedServerInUse = "使用中";
inline constexpr std::string_view allowRemoteEnginesExplanation =
    "オンにすると、別の PC で動いているサーバーの URL も指定できます。";

// One server "検出" found: its address, the first models it lists and, when it cannot answer
// yet, why ("http://127.0.0.1:11434/v1 — llama3.2、qwen2.5 ほか 3 件").
std::string detectedServerLine(const LanguageModelServer& server);

}  // namespace nupo::settings_text
