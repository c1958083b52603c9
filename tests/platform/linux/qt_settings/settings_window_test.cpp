// The settings window drawn offscreen over a real settings model: what each control shows,
// what it writes back, the texts of every tab, the dictionary editor, quick add, the
// permissions tab and its refresh, closing and reopening.

#include "platform/linux/qt_settings/qt_settings_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTextCursor>
#include <QTextDocument>
#include <functional>
#include <string>
#include <vector>

#include "platform/linux/qt_settings/settings_controls.h"
#include "platform/linux/qt_settings/settings_style.h"
#include "platform/linux/qt_settings/settings_texts.h"
#include "platform/linux/qt_settings/support/settings_window_fixture.h"

namespace nupo::testing {
namespace {

namespace controls = settings_controls;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

QString q(const std::string& text) { return QString::fromStdString(text); }

int tabOf(SettingsTab tab) { return static_cast<int>(tab); }

// The colour a label is drawn in, compared with a tint of the window's palette.
bool hasTint(const QLabel& label, settings_ui::Tint tint) {
    return label.palette().color(QPalette::WindowText) ==
           settings_ui::tintColor(tint, label.parentWidget()->palette());
}

// ---- The window --------------------------------------------------------------------------------

TEST_F(SettingsWindowTest, IsAFixedWindowOf590By570WithItsTitleThePaddingAndTheThreeTabsInOrder) {
    makeWindow();
    QWidget& widget = window->widget();
    EXPECT_EQ(widget.windowTitle(), QString("nupo 2 設定"));
    EXPECT_TRUE(widget.isWindow());
    EXPECT_EQ(widget.size(), QSize(590, 570));
    EXPECT_EQ(widget.minimumSize(), QSize(590, 570));
    EXPECT_EQ(widget.maximumSize(), QSize(590, 570));
    EXPECT_EQ(widget.layout()->contentsMargins(), QMargins(18, 18, 18, 18));
    EXPECT_TRUE(widget.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(widget.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    // Closing the window must not end the tray program.
    EXPECT_FALSE(widget.testAttribute(Qt::WA_QuitOnClose));

    auto& tabs = control<QTabWidget>(controls::tabs);
    ASSERT_EQ(tabs.count(), 3);
    EXPECT_EQ(tabs.tabText(0), QString("基本設定"));
    EXPECT_EQ(tabs.tabText(1), QString("自分の辞書"));
    EXPECT_EQ(tabs.tabText(2), QString("権限・AI 状態"));
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(tabs.tabIcon(i).isNull()) << i;
    EXPECT_FALSE(window->isVisible());
}

TEST_F(SettingsWindowTest, ShowsTheModelsTabAndTheTabAPersonPicksBecomesTheModels) {
    makeModel({}, SettingsTab::dictionary);
    makeWindow();
    window->makeKeyAndOrderFront();
    auto& tabs = control<QTabWidget>(controls::tabs);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(tabs.currentIndex(), tabOf(SettingsTab::dictionary));

    // A click on a tab's title.
    QTabBar& bar = *tabs.findChild<QTabBar*>();
    const QPoint permissionsTitle = bar.tabRect(2).center();
    QMouseEvent press(QEvent::MouseButtonPress, permissionsTitle, bar.mapToGlobal(permissionsTitle),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&bar, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, permissionsTitle, bar.mapToGlobal(permissionsTitle),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&bar, &release);
    EXPECT_EQ(tabs.currentIndex(), tabOf(SettingsTab::permissions));
    EXPECT_EQ(model->selectedTab(), SettingsTab::permissions);

    // The model selecting a tab shows it at once.
    model->setSelectedTab(SettingsTab::general);
    EXPECT_EQ(tabs.currentIndex(), tabOf(SettingsTab::general));
}

TEST_F(SettingsWindowTest, ClosingRunsTheHandlerOnceHidesAndReopeningKeepsTheUnsavedTextOnTheRequestedTab) {
    makeModel({}, SettingsTab::dictionary);
    makeWindow();
    window->makeKeyAndOrderFront();
    auto& editor = control<QPlainTextEdit>(controls::dictionaryEditor);
    editor.moveCursor(QTextCursor::End);
    typeText(editor, "\n未保存の語");
    ASSERT_TRUE(model->hasUnsavedDictionaryChanges());

    window->close();
    EXPECT_EQ(willCloseCalls, 1);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->isKeyWindow());
    EXPECT_FALSE(model->isWindowVisible());
    // Closing a hidden window does nothing.
    window->close();
    EXPECT_EQ(willCloseCalls, 1);

    reopen(SettingsTab::permissions);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(control<QTabWidget>(controls::tabs).currentIndex(), tabOf(SettingsTab::permissions));
    EXPECT_THAT(editor.toPlainText().toStdString(), HasSubstr("未保存の語"));
    EXPECT_TRUE(shown(controls::unsavedMark));

    // The window manager's close button ends in the same close event.
    window->widget().close();
    EXPECT_EQ(willCloseCalls, 2);
    EXPECT_FALSE(window->isVisible());
    reopen(SettingsTab::general);
    EXPECT_EQ(control<QTabWidget>(controls::tabs).currentIndex(), tabOf(SettingsTab::general));
}

TEST_F(SettingsWindowTest, ComingOnScreenRefreshesEveryStatus) {
    makeWindow();
    spinUntil([&] { return speechModels.statusQueries == 1; });
    const int queries = speechModels.statusQueries;
    speechModels.status = {true, false, true, true};
    window->makeKeyAndOrderFront();
    ASSERT_TRUE(spinUntil([&] { return model->speechStatus().japaneseInstalled; }));
    EXPECT_EQ(speechModels.statusQueries, queries + 1);
}

TEST_F(SettingsWindowTest, DestroyingTheWindowIsNotAClose) {
    makeWindow();
    window->makeKeyAndOrderFront();
    window.reset();
    EXPECT_EQ(willCloseCalls, 0);
}

// ---- General tab -------------------------------------------------------------------------------

struct SettingsCase {
    const char* name;
    AppSettings settings;
};

TEST_F(SettingsWindowTest, EveryControlShowsTheModelsSettings) {
    AppSettings fn;
    fn.triggerKey = TriggerKey::functionKey;
    fn.languagePreset = LanguagePreset::english;
    fn.playStartSound = false;
    fn.restoreClipboard = false;
    AppSettings alt;
    alt.triggerKey = TriggerKey::rightOption;
    alt.enablePolish = false;
    alt.enableKanjiReadingReplacement = true;
    const std::vector<SettingsCase> cases = {{"defaults", AppSettings{}}, {"fn", fn}, {"alt", alt}};
    for (const auto& [name, settings] : cases) {
        SCOPED_TRACE(name);
        makeModel(settings);
        makeWindow();
        EXPECT_EQ(control<QComboBox>(controls::triggerKeyPicker).currentIndex(),
                  static_cast<int>(settings.triggerKey));
        EXPECT_EQ(control<QComboBox>(controls::languagePicker).currentIndex(),
                  static_cast<int>(settings.languagePreset));
        EXPECT_EQ(control<QCheckBox>(controls::playStartSoundToggle).isChecked(), settings.playStartSound);
        EXPECT_EQ(control<QCheckBox>(controls::enablePolishToggle).isChecked(), settings.enablePolish);
        EXPECT_EQ(control<QCheckBox>(controls::restoreClipboardToggle).isChecked(),
                  settings.restoreClipboard);
        EXPECT_EQ(control<QCheckBox>(controls::kanjiReadingToggle).isChecked(),
                  settings.enableKanjiReadingReplacement);
        EXPECT_EQ(shown(controls::fnNote), settings.triggerKey == TriggerKey::functionKey);
        window.reset();
    }
}

struct ControlCase {
    const char* name;
    SettingsTab tab;
    std::function<void()> act;
    std::function<void(AppSettings&)> expectedChange;
};

TEST_F(SettingsWindowTest, EveryChangeOfAControlIsSavedAndAnnouncedAtOnce) {
    const std::vector<ControlCase> cases = {
        {"trigger key picker", SettingsTab::general,
         [this] { chooseNext(control<QComboBox>(controls::triggerKeyPicker)); },
         [](AppSettings& s) { s.triggerKey = TriggerKey::rightOption; }},
        {"language picker", SettingsTab::general,
         [this] { chooseNext(control<QComboBox>(controls::languagePicker)); },
         [](AppSettings& s) { s.languagePreset = LanguagePreset::english; }},
        {"start sound", SettingsTab::general,
         [this] { click(control<QCheckBox>(controls::playStartSoundToggle)); },
         [](AppSettings& s) { s.playStartSound = false; }},
        {"filler removal", SettingsTab::general,
         [this] { click(control<QCheckBox>(controls::enablePolishToggle)); },
         [](AppSettings& s) { s.enablePolish = false; }},
        {"clipboard restore", SettingsTab::general,
         [this] { click(control<QCheckBox>(controls::restoreClipboardToggle)); },
         [](AppSettings& s) { s.restoreClipboard = false; }},
        {"kanji reading", SettingsTab::dictionary,
         [this] { click(control<QCheckBox>(controls::kanjiReadingToggle)); },
         [](AppSettings& s) { s.enableKanjiReadingReplacement = true; }},
    };
    for (const ControlCase& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        AppSettings stored;
        stored.minRecordingSeconds = 0.6;  // no control: kept as it is
        makeModel(stored, testCase.tab);
        makeWindow();
        window->makeKeyAndOrderFront();
        settingsChanges.clear();
        keyValues.removeData(AppSettings::storageKey);

        testCase.act();

        AppSettings expected = stored;
        testCase.expectedChange(expected);
        EXPECT_EQ(model->settings(), expected);
        ASSERT_EQ(settingsChanges.size(), 1u);
        EXPECT_EQ(settingsChanges.back(), expected);
        EXPECT_EQ(savedSettings(), expected);
        window.reset();
    }
}

TEST_F(SettingsWindowTest, ASettingsChangeFromTheModelShowsInTheControlsWithoutBeingWrittenBack) {
    makeWindow();
    window->makeKeyAndOrderFront();
    AppSettings changed;
    changed.triggerKey = TriggerKey::functionKey;
    changed.languagePreset = LanguagePreset::english;
    changed.enablePolish = false;
    changed.playStartSound = false;
    changed.restoreClipboard = false;
    changed.enableKanjiReadingReplacement = true;
    model->setSettings(changed);

    EXPECT_EQ(control<QComboBox>(controls::triggerKeyPicker).currentText(), QString("右 Ctrl キー長押し"));
    EXPECT_EQ(control<QComboBox>(controls::languagePicker).currentText(), QString("英語"));
    EXPECT_FALSE(control<QCheckBox>(controls::playStartSoundToggle).isChecked());
    EXPECT_FALSE(control<QCheckBox>(controls::enablePolishToggle).isChecked());
    EXPECT_FALSE(control<QCheckBox>(controls::restoreClipboardToggle).isChecked());
    EXPECT_TRUE(control<QCheckBox>(controls::kanjiReadingToggle).isChecked());
    EXPECT_TRUE(shown(controls::fnNote));
    EXPECT_TRUE(settingsChanges.empty());
    EXPECT_FALSE(keyValues.data(AppSettings::storageKey).has_value());
}

TEST_F(SettingsWindowTest, ChoosingRightCtrlShowsItsNoteAtOnceAndTheEnglishModeLinesNameIt) {
    makeWindow();
    window->makeKeyAndOrderFront();
    EXPECT_FALSE(shown(controls::fnNote));
    EXPECT_EQ(text(controls::englishModeLine),
              QString("英語モード: Shift + 右 Super "
                      "を押しながら話すと、ローカル言語モデルが整理された英文にして入力します。"));

    auto& picker = control<QComboBox>(controls::triggerKeyPicker);
    chooseNext(picker);
    chooseNext(picker);
    ASSERT_EQ(model->settings().triggerKey, TriggerKey::functionKey);
    EXPECT_EQ(settingsChanges.back().triggerKey, TriggerKey::functionKey);
    EXPECT_TRUE(shown(controls::fnNote));
    EXPECT_EQ(
        text(controls::fnNote),
        QString("※ 右 Ctrl キーは、押したまま使うショートカットを持つアプリでは競合する場合があります。"));
    EXPECT_EQ(text(controls::englishModeLine),
              QString("英語モード: Shift + 右 Ctrl "
                      "を押しながら話すと、ローカル言語モデルが整理された英文にして入力します。"));
    EXPECT_THAT(
        text(controls::polishExplanation).toStdString(),
        HasSubstr("（英語モード「Shift + 右 Ctrl」では英文変換のためローカル言語モデルを使用します）。"));

    choosePrevious(picker);
    EXPECT_FALSE(shown(controls::fnNote));
    EXPECT_THAT(text(controls::englishModeLine).toStdString(), HasSubstr("Shift + 右 Alt を"));
}

TEST_F(SettingsWindowTest, ThePreviewButtonPlaysTheStartSound) {
    makeWindow();
    window->makeKeyAndOrderFront();
    click(control<QPushButton>(controls::previewButton));
    EXPECT_EQ(previews, 1);
    EXPECT_TRUE(settingsChanges.empty());
}

TEST_F(SettingsWindowTest, TheOtherEditionRunningWarnsOnBothTabsInTheWordsOfTheTriggerKey) {
    makeWindow();
    window->makeKeyAndOrderFront();
    EXPECT_FALSE(shown(controls::otherEditionGeneralRow));
    EXPECT_FALSE(shown(controls::otherEditionPermissionsRow));

    workspace.setRunningApplicationCount("dev.nupo.app", 1);
    model->refreshQuickStatuses();
    EXPECT_TRUE(shown(controls::otherEditionGeneralRow));
    EXPECT_TRUE(shown(controls::otherEditionPermissionsRow));
    EXPECT_EQ(
        text(controls::otherEditionGeneralText),
        QString("Google 版の nupo が起動中です。競合防止のため nupo 2 の録音を一時停止しています（Google "
                "版は引き続き右 Super に反応するため、終了するか録音キーを分けてください）。"));

    chooseNext(control<QComboBox>(controls::triggerKeyPicker));
    EXPECT_EQ(text(controls::otherEditionGeneralText),
              QString("Google 版の nupo が起動中です。同時録音を防ぐため、Google "
                      "版とは別の録音キーでお使いください。"));

    workspace.setRunningApplicationCount("dev.nupo.app", 0);
    model->refreshQuickStatuses();
    EXPECT_FALSE(shown(controls::otherEditionGeneralRow));
    EXPECT_FALSE(shown(controls::otherEditionPermissionsRow));
}

// ---- Texts -------------------------------------------------------------------------------------

struct TabTexts {
    SettingsTab tab;
    std::vector<std::string> texts;
};

TEST_F(SettingsWindowTest, EveryTabShowsItsTextsExactly) {
    // Everything missing, so that every conditional line shows.
    accessibility.setTrusted(false);
    audioInput.status = MicrophoneAuthorization::denied;
    workspace.setRunningApplicationCount("dev.nupo.app", 1);
    polisher.answer = availability::NotEnabled{};
    speechModels.status = {false, false, true, true};
    AppSettings fn;
    fn.triggerKey = TriggerKey::functionKey;
    makeModel(fn);
    makeWindow();
    window->makeKeyAndOrderFront();
    ASSERT_TRUE(spinUntil([&] { return model->speechStatus().japaneseSupported; }));

    const std::string path = dictionaryFile.string();
    const std::vector<TabTexts> tabs = {
        {SettingsTab::general,
         {"基本設定",
          "自分の辞書",
          "権限・AI 状態",
          "オフライン動作・プライバシー",
          "外部 API キー不要・月額料金なし・音声と文字の外部送信ゼロ",
          "文字起こしも文章の整形もすべてこの PC "
          "の中で完結します。ネットワークに接続するのは音声認識モデルを初めて"
          "導入するときだけで、普段の利用はインターネットに接続していなくても動作します。",
          "Google 版の nupo が起動中です。同時録音を防ぐため、Google 版とは別の録音キーでお使いください。",
          "操作と言語",
          "録音キー",
          "右 Super キー長押し（おすすめ）",
          "右 Alt キー長押し",
          "右 Ctrl キー長押し",
          "※ 右 Ctrl キーは、押したまま使うショートカットを持つアプリでは競合する場合があります。",
          "話す言語",
          "日本語（おすすめ）",
          "英語",
          "英語モード: Shift + 右 Ctrl "
          "を押しながら話すと、ローカル言語モデルが整理された英文にして入力します。",
          "録音開始時に小さな効果音を鳴らす",
          "試聴",
          "文章の仕上げと貼り付け",
          "不要な言葉だけ削除する（ああ・うん・えーと等）",
          "オンにすると「ああ」「うん」「えーと」などの不要な言葉だけを自動で削除し、元の言い回しや語尾は一切"
          "変えずに"
          "残します。オフにすると話したままをそのまま文字化します。パネルのアイコンからもワンクリックで切り替"
          "えられます"
          "（英語モード「Shift + 右 Ctrl」では英文変換のためローカル言語モデルを使用します）。",
          "自動入力のあと、元のクリップボード内容を戻す"}},
        {SettingsTab::dictionary,
         {"登録語数: " + std::to_string(model->dictionaryEntryCount()) + " / 1000 語", "エディタで開く",
          "フォルダを表示", "単語を追加（例: nupo 2 または 誤変換 => 正しい表記）", "追加",
          "ひらがな辞書で漢字の読み一致置換も行う",
          "オンにすると「ひまわり => 向日葵」のような 3 "
          "文字以上のひらがなルールで、同音漢字（「日回り」等）も自動置換します"
          "（誤置換を防ぐため既定ではオフです）。",
          "保存先: " + path, "再読込", "変更を保存"}},
        {SettingsTab::permissions,
         {"オフライン音声入力と自動貼り付けのため、権限とローカル AI の状態を確認します。",
          "Google 版の nupo が同時に起動しています。録音キーが重なると Google "
          "版は引き続き反応するため、Google "
          "版を終了するか録音キーを分けてください。",
          "1. マイクの使用許可", "未許可です（音声を録音するために必要です）", "許可を求める",
          "2. デバイスの制御とデータへのアクセス",
          "未許可です（他アプリ操作中の録音キー検出と自動貼り付けに必要です）",
          "「アクセシビリティを有効にする」を押すと、デスクトップの支援技術（AT-SPI）がオンになります。",
          "アクセシビリティを有効にする", "3. オフライン音声認識モデル", "日本語 (ja-JP): ", "英語 (en-US): ",
          "未導入", "日本語を導入", "英語を導入", "4. ローカル言語モデル（英語モード）",
          // The availability's own sentence.
          statusDescription(availability::NotEnabled{}), "設定を開く", "最新の状態に更新"}},
    };
    auto& tabWidget = control<QTabWidget>(controls::tabs);
    for (const TabTexts& expected : tabs) {
        SCOPED_TRACE(tabOf(expected.tab));
        model->setSelectedTab(expected.tab);
        const QStringList seen = visibleTexts(window->widget());
        ASSERT_EQ(tabWidget.currentIndex(), tabOf(expected.tab));
        for (const std::string& line : expected.texts) EXPECT_THAT(seen, Contains(q(line))) << line;
    }
}

TEST_F(SettingsWindowTest, NoTextNamesAMacThing) {
    workspace.setRunningApplicationCount("dev.nupo.app", 1);
    accessibility.setTrusted(false);
    makeWindow();
    window->makeKeyAndOrderFront();
    QStringList all;
    for (SettingsTab tab : {SettingsTab::general, SettingsTab::dictionary, SettingsTab::permissions}) {
        model->setSelectedTab(tab);
        all << visibleTexts(window->widget());
    }
    for (const char* word :
         {"Mac", "Finder", "⌘", "⌥", "Apple", "システム設定", "メニューバー", "Fn（地球儀）"}) {
        for (const QString& line : all)
            EXPECT_FALSE(line.contains(QString::fromUtf8(word))) << line.toStdString();
    }
}

// ---- Dictionary tab ----------------------------------------------------------------------------

TEST_F(SettingsWindowTest, TheEditorIsMonospacedWithAJapaneseFallbackAndShowsTheFile) {
    editOutside("nupo 2\n渡邊 => 渡辺\n");
    makeModel({}, SettingsTab::dictionary);
    makeWindow();
    window->makeKeyAndOrderFront();
    auto& editor = control<QPlainTextEdit>(controls::dictionaryEditor);
    EXPECT_EQ(editor.toPlainText(), QString("nupo 2\n渡邊 => 渡辺\n"));
    EXPECT_TRUE(QFontInfo(editor.font()).fixedPitch())
        << QFontInfo(editor.font()).family().toStdString() << " for "
        << editor.font().families().join(",").toStdString();
    EXPECT_THAT(editor.font().families(), Contains(QString("IPAGothic")));
    EXPECT_EQ(text(controls::entryCount), QString("登録語数: 2 / 1000 語"));
    EXPECT_FALSE(shown(controls::unsavedMark));
    EXPECT_FALSE(shown(controls::dictionaryStatus));
}

TEST_F(SettingsWindowTest, TypingMarksTheEditorUnsavedAndSavingWritesTheFileAndClearsTheMark) {
    editOutside("nupo 2\n");
    makeModel({}, SettingsTab::dictionary);
    makeWindow();
    window->makeKeyAndOrderFront();
    auto& editor = control<QPlainTextEdit>(controls::dictionaryEditor);
    editor.moveCursor(QTextCursor::End);
    typeText(editor, "東京特許許可局\n");
    EXPECT_EQ(model->dictionaryRawText(), "nupo 2\n東京特許許可局\n");
    EXPECT_TRUE(shown(controls::unsavedMark));
    EXPECT_EQ(text(controls::unsavedMark), QString("（未保存）"));
    EXPECT_TRUE(hasTint(control<QLabel>(controls::unsavedMark), settings_ui::Tint::orange));
    EXPECT_EQ(fileText(), "nupo 2\n");

    // Typing it back to what the file says is not an unsaved change.
    pressKey(editor, Qt::Key_Backspace);
    for (int i = 0; i < 7; ++i) pressKey(editor, Qt::Key_Backspace);
    EXPECT_EQ(model->dictionaryRawText(), "nupo 2\n");
    EXPECT_FALSE(shown(controls::unsavedMark));

    typeText(editor, "東京特許許可局\n");
    click(control<QPushButton>(controls::saveButton));
    EXPECT_EQ(fileText(), "nupo 2\n東京特許許可局\n");
    EXPECT_FALSE(shown(controls::unsavedMark));
    EXPECT_TRUE(shown(controls::dictionaryStatus));
    EXPECT_EQ(text(controls::dictionaryStatus), QString("辞書を保存しました（2 / 1000 語）。"));
    EXPECT_TRUE(hasTint(control<QLabel>(controls::dictionaryStatus), settings_ui::Tint::teal));
    EXPECT_EQ(text(controls::entryCount), QString("登録語数: 2 / 1000 語"));
    // The caret stays where the user typed.
    EXPECT_EQ(editor.textCursor().position(), editor.toPlainText().size());
}

TEST_F(SettingsWindowTest, TextIsWrittenToTheModelExactlyAsTypedIncludingNoBreakSpaces) {
    editOutside("");
    makeModel({}, SettingsTab::dictionary);
    makeWindow();
    window->makeKeyAndOrderFront();
    auto& editor = control<QPlainTextEdit>(controls::dictionaryEditor);
    typeText(editor, QString::fromUtf8("nupo\u00a02\n"));
    EXPECT_EQ(model->dictionaryRawText(), "nupo\u00a02\n");
}

TEST_F(SettingsWindowTest, AFileWithCrlfLineEndsKeepsThemWhenEdited) {
    editOutside("one\r\ntwo\r\n");
    makeModel({}, SettingsTab::dictionary);
    makeWindow();
    window->makeKeyAndOrderFront();
    auto& editor = control<QPlainTextEdit>(controls::dictionaryEditor);
    EXPECT_EQ(editor.toPlainText(), QString("one\ntwo\n"));
    EXPECT_FALSE(model->hasUnsavedDictionaryChanges());
    editor.moveCursor(QTextCursor::End);
    typeText(editor, "three\n");
    EXPECT_EQ(model->dictionaryRawText(), "one\r\ntwo\r\nthree\r\n");
    click(control<QPushButton>(controls::saveButton));
    EXPECT_EQ(fileText(), "one\r\ntwo\r\nthree\r\n");
}

TEST_F(SettingsWindowTest, AnOutsideEditNeedsTwoPressesOfSaveAndAThirdVersionWarnsAgain) {
    editOutside("one\n");
    makeModel({}, SettingsTab::dictionary);
    makeWindow();
    window->makeKeyAndOrderFront();
    auto& editor = control<QPlainTextEdit>(controls::dictionaryEditor);
    auto& save = control<QPushButton>(controls::saveButton);
    editor.moveCursor(QTextCursor::End);
    typeText(editor, "mine\n");
    editOutside("one\ntheirs\n");

    click(save);
    const QString warning =
        "外部エディタで辞書が更新されています。上書きする場合はもう一度「変更を保存」を押してください。";
    EXPECT_EQ(text(controls::dictionaryStatus), warning);
    EXPECT_TRUE(hasTint(control<QLabel>(controls::dictionaryStatus), settings_ui::Tint::orange));
    EXPECT_EQ(fileText(), "one\ntheirs\n");
    EXPECT_TRUE(shown(controls::unsavedMark));

    // Changed yet again between the two presses: warned again.
    editOutside("one\ntheirs\nmore of theirs\n");
    click(save);
    EXPECT_EQ(text(controls::dictionaryStatus), warning);
    EXPECT_EQ(fileText(), "one\ntheirs\nmore of theirs\n");

    click(save);
    EXPECT_EQ(fileText(), "one\nmine\n");
    EXPECT_EQ(text(controls::dictionaryStatus), QString("辞書を保存しました（2 / 1000 語）。"));
    EXPECT_FALSE(shown(controls::unsavedMark));
}

TEST_F(SettingsWindowTest, ReloadReplacesTheEditorsTextWithTheFiles) {
    editOutside("one\n");
    makeModel({}, SettingsTab::dictionary);
    makeWindow();
    window->makeKeyAndOrderFront();
    auto& editor = control<QPlainTextEdit>(controls::dictionaryEditor);
    typeText(editor, "draft ");
    editOutside("one\ntwo\nthree\n");
    click(control<QPushButton>(controls::reloadButton));
    EXPECT_EQ(editor.toPlainText(), QString("one\ntwo\nthree\n"));
    EXPECT_EQ(text(controls::entryCount), QString("登録語数: 3 / 1000 語"));
    EXPECT_FALSE(shown(controls::unsavedMark));
    EXPECT_FALSE(model->hasUnsavedDictionaryChanges());
}

TEST_F(SettingsWindowTest, QuickAddAppendsTheTrimmedTermByButtonOrReturnAndSavesUnsavedTextFirst) {
    editOutside("one\n");
    makeModel({}, SettingsTab::dictionary);
    makeWindow();
    window->makeKeyAndOrderFront();
    auto& field = control<QLineEdit>(controls::quickTermField);
    auto& add = control<QPushButton>(controls::quickAddButton);
    auto& editor = control<QPlainTextEdit>(controls::dictionaryEditor);
    EXPECT_FALSE(add.isEnabled());

    // Spaces, the ideographic one too.
    typeText(field, QString::fromUtf8("  \u3000 "));
    EXPECT_EQ(model->quickTermInput(), "  \u3000 ");
    EXPECT_FALSE(add.isEnabled());
    click(add);
    pressKey(field, Qt::Key_Return);
    EXPECT_EQ(fileText(), "one\n");

    pressKey(field, Qt::Key_A, Qt::ControlModifier);
    pressKey(field, Qt::Key_Backspace);
    EXPECT_EQ(model->quickTermInput(), "");
    typeText(field, "  誤変換 => 正しい表記 ");
    EXPECT_TRUE(add.isEnabled());
    click(add);
    EXPECT_EQ(fileText(), "one\n誤変換 => 正しい表記\n");
    EXPECT_EQ(field.text(), QString());
    EXPECT_FALSE(add.isEnabled());
    EXPECT_EQ(editor.toPlainText(), QString("one\n誤変換 => 正しい表記\n"));
    EXPECT_EQ(text(controls::dictionaryStatus), QString("「誤変換 => 正しい表記」を辞書に追加しました。"));
    EXPECT_TRUE(hasTint(control<QLabel>(controls::dictionaryStatus), settings_ui::Tint::teal));

    // Unsaved editor text is saved first; Return adds too.
    editor.moveCursor(QTextCursor::End);
    typeText(editor, "two\n");
    typeText(field, "nupo 2");
    pressKey(field, Qt::Key_Return);
    EXPECT_EQ(fileText(), "one\n誤変換 => 正しい表記\ntwo\nnupo 2\n");
    EXPECT_EQ(editor.toPlainText(), QString("one\n誤変換 => 正しい表記\ntwo\nnupo 2\n"));
    EXPECT_FALSE(shown(controls::unsavedMark));

    // Already there: the warning, and the field keeps the text.
    typeText(field, "one");
    click(add);
    EXPECT_EQ(text(controls::dictionaryStatus), QString("すでに登録済みか、上限（1000 語）に達しています。"));
    EXPECT_TRUE(hasTint(control<QLabel>(controls::dictionaryStatus), settings_ui::Tint::orange));
    EXPECT_EQ(field.text(), QString("one"));
}

TEST_F(SettingsWindowTest, QuickAddRefusesWhileTheFileChangedOutsideUnderUnsavedText) {
    editOutside("one\n");
    makeModel({}, SettingsTab::dictionary);
    makeWindow();
    window->makeKeyAndOrderFront();
    typeText(control<QPlainTextEdit>(controls::dictionaryEditor), "draft ");
    editOutside("one\ntheirs\n");
    typeText(control<QLineEdit>(controls::quickTermField), "new");
    click(control<QPushButton>(controls::quickAddButton));
    EXPECT_EQ(
        text(controls::dictionaryStatus),
        QString(
            "外部エディタで辞書が更新されています。先に「再読込」または「変更を保存」を行ってください。"));
    EXPECT_EQ(fileText(), "one\ntheirs\n");
}

TEST_F(SettingsWindowTest, TheFileButtonsOpenTheFileAndShowItsFolder) {
    makeModel({}, SettingsTab::dictionary);
    makeWindow();
    window->makeKeyAndOrderFront();
    click(control<QPushButton>(controls::openInEditorButton));
    click(control<QPushButton>(controls::revealInFolderButton));
    EXPECT_THAT(workspace.requests(),
                ElementsAre(fake::WorkspaceRequest(fake::workspace_request::OpenFile{dictionaryFile}),
                            fake::WorkspaceRequest(fake::workspace_request::RevealFile{dictionaryFile})));

    workspace.setFails(fake::WorkspaceRequestKind::revealFile);
    click(control<QPushButton>(controls::revealInFolderButton));
    EXPECT_EQ(text(controls::dictionaryStatus), QString("辞書ファイルのフォルダを表示できませんでした。"));
}

TEST(SettingsTexts, TheDictionarysPlaceInTheHomeFolderIsWrittenFromTheTilde) {
    const struct {
        const char* path;
        const char* home;
        const char* line;
    } cases[] = {
        {"/home/mika/.local/share/nupo-2/dictionary.txt", "/home/mika",
         "保存先: ~/.local/share/nupo-2/dictionary.txt"},
        {"/home/mika/.local/share/nupo-2/dictionary.txt", "/home/mika/",
         "保存先: ~/.local/share/nupo-2/dictionary.txt"},
        // Only the folder itself, not one whose name begins the same.
        {"/home/mika2/dictionary.txt", "/home/mika", "保存先: /home/mika2/dictionary.txt"},
        {"/srv/nupo/dictionary.txt", "/home/mika", "保存先: /srv/nupo/dictionary.txt"},
        // A home of "/" or none says nothing about where the file is.
        {"/dictionary.txt", "/", "保存先: /dictionary.txt"},
        {"/home/mika/dictionary.txt", "", "保存先: /home/mika/dictionary.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(settings_text::savedAtLine(c.path, c.home), c.line) << c.path;
}

TEST_F(SettingsWindowTest, ALongPathIsShortenedInTheMiddleAndKeptWholeInItsTooltip) {
    dictionaryFile = root() / std::string(200, 'd') / "nupo-2" / "dictionary.txt";
    store = std::make_unique<DictionaryStore>(dictionaryFile);
    makeModel({}, SettingsTab::dictionary);
    makeWindow();
    window->makeKeyAndOrderFront();
    auto& savedAt = control<QLabel>(controls::savedAt);
    const QString whole = q("保存先: " + dictionaryFile.string());
    EXPECT_EQ(labelText(savedAt), whole);
    EXPECT_EQ(savedAt.toolTip(), whole);
    EXPECT_NE(savedAt.text(), whole);
    EXPECT_TRUE(savedAt.text().startsWith(QString("保存先: ")));
    EXPECT_TRUE(savedAt.text().endsWith(QString("dictionary.txt")));
    EXPECT_LE(savedAt.fontMetrics().horizontalAdvance(savedAt.text()), savedAt.width());
}

// ---- Permissions tab ---------------------------------------------------------------------------

// A Wayland desktop that lacks most ways: the longest rows the desktop's paths take.
std::vector<DesktopPathRow> waylandDesktopLackingMost() {
    return {
        {"キー入力", "nupo2 --trigger（キー割り当て）",
         "キーを直接読むには sudo usermod -aG input $USER を実行して再ログインしてください"},
        {"貼り付け", "クリップボード: データコントロール／キー: なし",
         "キーを送れないため、文字はクリップボードに残ります（Ctrl+V で貼り付け）"},
        {"入力欄", "入力欄とパスワード欄: なし／前面のアプリ: なし",
         "アクセシビリティを有効にすると入力欄を確認できます"},
        {"表示", "HUD: なし／アイコン: なし", "パネルにアイコンを表示するトレイがありません"},
    };
}

TEST_F(SettingsWindowTest, ThePermissionsTabOpensWholeWithoutAScrollBar) {
    struct Case {
        const char* name;
        SpeechEngineKind engine;
        bool accessibilityOn;
        std::vector<DesktopPathRow> paths = {};
    };
    const std::vector<Case> cases = {
        {"the first start: the program's own server, accessibility off", SpeechEngineKind::managedWhisper,
         false},
        {"the program's own server, all granted", SpeechEngineKind::managedWhisper, true},
        {"a whisper-server of the user's, with its address", SpeechEngineKind::whisperServer, false},
        {"an OpenAI-style server of the user's", SpeechEngineKind::openAiTranscription, true},
        {"a Wayland desktop lacking most ways, accessibility off", SpeechEngineKind::managedWhisper, false,
         waylandDesktopLackingMost()},
        {"GNOME 43: the clipboard through XWayland, keys by the portal",
         SpeechEngineKind::managedWhisper,
         false,
         {{"キー入力", "ポータルのショートカット", ""},
          {"貼り付け", "クリップボード: XWayland 経由／キー: ポータルのリモートデスクトップ", ""},
          {"入力欄", "入力欄とパスワード欄: なし／前面のアプリ: なし",
           "アクセシビリティを有効にすると入力欄を確認できます"},
          {"表示", "HUD: パネルのアイコンと通知／アイコン: StatusNotifierItem",
           "レイヤーシェルがないため、HUD はパネルのアイコンに表示します"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        desktopPaths = c.paths;
        accessibility.setTrusted(c.accessibilityOn);
        EngineSettings engines;
        engines.speechEngine = c.engine;
        makeModel({}, SettingsTab::permissions);
        makeEngineModel(engines);
        makeWindow();
        window->center();
        window->makeKeyAndOrderFront();
        ASSERT_TRUE(spinUntil([&] { return window->isVisible(); }));
        spinFor(100ms);
        QWidget& page = control<QWidget>(controls::permissionsPage);
        auto* scroll = page.findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0)
            << "page " << scroll->widget()->height() << " in " << scroll->viewport()->height();
        QWidget& widget = window->widget();
        EXPECT_EQ(widget.width(), 590);
        EXPECT_GE(widget.height(), 570);
        EXPECT_LE(widget.height(), widget.screen()->availableGeometry().height());
        // The size stays put while the window is open.
        EXPECT_EQ(widget.minimumSize(), widget.maximumSize());
    }
}

TEST_F(SettingsWindowTest, TheDesktopsPathsShowInTheAccessibilityBoxWithWhatToDoInOrange) {
    desktopPaths = waylandDesktopLackingMost();
    desktopPaths[1].advice.clear();
    makeModel({}, SettingsTab::permissions);
    makeWindow();
    for (std::size_t index = 0; index < desktopPaths.size(); ++index) {
        SCOPED_TRACE(index);
        const QString number = QString::number(index);
        auto& title =
            control<QLabel>((std::string(controls::desktopPathTitle) + number.toStdString()).c_str());
        auto& detail =
            control<QLabel>((std::string(controls::desktopPathDetail) + number.toStdString()).c_str());
        EXPECT_EQ(title.text().toStdString(), desktopPaths[index].title);
        QTextDocument shown;
        shown.setHtml(detail.text());
        const std::string& advice = desktopPaths[index].advice;
        EXPECT_EQ(shown.toPlainText().toStdString(),
                  desktopPaths[index].detail + (advice.empty() ? "" : " " + advice));
        // The advice, and only it, in the warning colour.
        EXPECT_EQ(detail.text().contains(
                      settings_ui::tintColor(settings_ui::Tint::orange, detail.palette()).name()),
                  !advice.empty());
    }
    // What the desktop allows can change (a consent withdrawn): the page on screen follows it.
    desktopPaths[1].advice = "デスクトップ側でリモート操作が終了されました。";
    window->makeKeyAndOrderFront();
    ASSERT_TRUE(spinUntil([&] { return window->isVisible(); }));
    auto& paste = control<QLabel>((std::string(controls::desktopPathDetail) + "1").c_str());
    EXPECT_TRUE(spinUntil([&] { return paste.text().contains(QStringLiteral("リモート操作が終了")); }));
    window->close();
    // An X11 build of the window without paths has none of these rows.
    desktopPaths.clear();
    makeWindow();
    EXPECT_EQ(window->widget().findChild<QLabel*>(QString::fromUtf8(controls::desktopPathTitle) + "0"),
              nullptr);
}

TEST_F(SettingsWindowTest, TheMicrophoneBoxAsksFirstAndOpensTheSoundSettingsOnceDecided) {
    audioInput.status = MicrophoneAuthorization::notDetermined;
    makeModel({}, SettingsTab::permissions);
    makeWindow();
    window->makeKeyAndOrderFront();
    auto& button = control<QPushButton>(controls::microphoneButton);
    EXPECT_EQ(text(controls::microphoneStatus), QString("未許可です（音声を録音するために必要です）"));
    EXPECT_EQ(button.text(), QString("許可を求める"));
    EXPECT_EQ(control<QLabel>(controls::microphoneIcon).property("symbol").toInt(),
              static_cast<int>(settings_ui::Symbol::exclamationCircleFill));

    click(button);
    ASSERT_TRUE(spinUntil([&] { return model->micAuthorized(); }));
    EXPECT_EQ(audioInput.accessRequests, 1);
    EXPECT_EQ(text(controls::microphoneStatus), QString("許可されています"));
    EXPECT_EQ(button.text(), QString("設定を開く"));
    EXPECT_EQ(control<QLabel>(controls::microphoneIcon).property("symbol").toInt(),
              static_cast<int>(settings_ui::Symbol::checkmarkCircleFill));
    EXPECT_EQ(control<QLabel>(controls::microphoneIcon).property("tint").toInt(),
              static_cast<int>(settings_ui::Tint::green));

    click(button);
    ASSERT_TRUE(spinUntil([&] { return systemSettings.calls.size() == 1; }));
    EXPECT_EQ(systemSettings.calls.front(), fake::SystemSettingsPlace::microphone);
}

TEST_F(SettingsWindowTest, AFailedPlaceIsToldInTheStatusLine) {
    audioInput.status = MicrophoneAuthorization::denied;
    systemSettings.results[fake::SystemSettingsPlace::microphone] =
        SystemSettingsResult::failed("サウンド設定のアプリが見つかりません");
    makeModel({}, SettingsTab::permissions);
    makeWindow();
    window->makeKeyAndOrderFront();
    EXPECT_FALSE(shown(controls::permissionsStatus));
    click(control<QPushButton>(controls::microphoneButton));
    ASSERT_TRUE(spinUntil([&] { return shown(controls::permissionsStatus); }));
    EXPECT_EQ(text(controls::permissionsStatus),
              QString("サウンド設定を開けませんでした: サウンド設定のアプリが見つかりません"));
    EXPECT_TRUE(hasTint(control<QLabel>(controls::permissionsStatus), settings_ui::Tint::orange));
}

TEST_F(SettingsWindowTest, TheAccessibilityButtonSwitchesAccessibilityOnAndTheBoxTurnsGreen) {
    accessibility.setTrusted(false);
    systemSettings.onDone = [this](fake::SystemSettingsPlace place) {
        if (place == fake::SystemSettingsPlace::accessibility) accessibility.setTrusted(true);
    };
    makeModel({}, SettingsTab::permissions);
    makeWindow();
    window->makeKeyAndOrderFront();
    auto& button = control<QPushButton>(controls::accessibilityButton);
    EXPECT_EQ(text(controls::accessibilityStatus),
              QString("未許可です（他アプリ操作中の録音キー検出と自動貼り付けに必要です）"));
    EXPECT_TRUE(shown(controls::accessibilityHint));
    EXPECT_TRUE(button.isEnabled());

    click(button);
    ASSERT_TRUE(spinUntil([&] { return model->accessibilityAuthorized(); }));
    EXPECT_EQ(systemSettings.callCount(fake::SystemSettingsPlace::accessibility), 1);
    EXPECT_EQ(text(controls::accessibilityStatus), QString("許可されています"));
    EXPECT_FALSE(shown(controls::accessibilityHint));
    EXPECT_EQ(control<QLabel>(controls::accessibilityIcon).property("tint").toInt(),
              static_cast<int>(settings_ui::Tint::green));
    // Nothing left to switch on.
    EXPECT_FALSE(button.isEnabled());
}

struct SpeechCase {
    const char* name;
    SpeechModelStatus status;
    bool japaneseButton;
    bool englishButton;
    bool inOrder;
    bool noEngine;
};

TEST_F(SettingsWindowTest, TheSpeechModelBoxShowsEachLanguageAndOffersOnlyWhatCanBeInstalled) {
    const std::vector<SpeechCase> cases = {
        {"no engine", {false, false, false, false}, false, false, false, true},
        {"both supported", {false, false, true, true}, true, true, false, false},
        {"only Japanese supported", {false, false, true, false}, true, false, false, false},
        {"Japanese installed", {true, false, true, true}, false, true, false, false},
        {"both installed", {true, true, true, true}, false, false, true, false},
    };
    makeModel({}, SettingsTab::permissions);
    makeWindow();
    window->makeKeyAndOrderFront();
    for (const SpeechCase& c : cases) {
        SCOPED_TRACE(c.name);
        speechModels.status = c.status;
        click(control<QPushButton>(controls::refreshAllButton));
        ASSERT_TRUE(spinUntil([&] { return model->speechStatus() == c.status; }));
        EXPECT_EQ(text(controls::japaneseModelStatus),
                  QString(c.status.japaneseInstalled ? "導入済み（オフライン可）" : "未導入"));
        EXPECT_EQ(text(controls::englishModelStatus),
                  QString(c.status.englishInstalled ? "導入済み（オフライン可）" : "未導入"));
        EXPECT_TRUE(hasTint(control<QLabel>(controls::japaneseModelStatus), c.status.japaneseInstalled
                                                                                ? settings_ui::Tint::secondary
                                                                                : settings_ui::Tint::orange));
        EXPECT_EQ(shown(controls::installJapaneseButton), c.japaneseButton);
        EXPECT_EQ(shown(controls::installEnglishButton), c.englishButton);
        EXPECT_EQ(shown(controls::noSpeechEngine), c.noEngine);
        if (c.noEngine) {
            EXPECT_EQ(text(controls::noSpeechEngine),
                      QString("音声認識エンジンが設定されていないため、音声入力はまだ利用できません。"));
        }
        EXPECT_EQ(control<QLabel>(controls::speechModelsIcon).property("symbol").toInt(),
                  static_cast<int>(c.inOrder ? settings_ui::Symbol::checkmarkCircleFill
                                             : settings_ui::Symbol::arrowDownCircleFill));
    }
}

TEST_F(SettingsWindowTest, InstallingAModelDisablesBothButtonsUntilItEndsAndTellsTheResult) {
    speechModels.status = {false, false, true, true};
    speechModels.holdDownload = true;
    makeModel({}, SettingsTab::permissions);
    makeWindow();
    window->makeKeyAndOrderFront();
    ASSERT_TRUE(spinUntil([&] { return model->speechStatus().japaneseSupported; }));
    auto& japanese = control<QPushButton>(controls::installJapaneseButton);
    auto& english = control<QPushButton>(controls::installEnglishButton);

    click(japanese);
    ASSERT_TRUE(spinUntil([&] { return !speechModels.downloads.empty(); }));
    EXPECT_THAT(speechModels.downloads, ElementsAre("ja-JP"));
    EXPECT_FALSE(japanese.isEnabled());
    EXPECT_FALSE(english.isEnabled());
    EXPECT_EQ(text(controls::speechModelMessage),
              QString("日本語のオフラインモデルをダウンロードしています..."));
    EXPECT_TRUE(hasTint(control<QLabel>(controls::speechModelMessage), settings_ui::Tint::teal));
    click(english);
    spinFor(50ms);
    EXPECT_THAT(speechModels.downloads, ElementsAre("ja-JP"));

    speechModels.downloadReleased.notifyAll();
    ASSERT_TRUE(spinUntil([&] { return model->speechStatus().japaneseInstalled; }));
    EXPECT_EQ(text(controls::speechModelMessage),
              QString("日本語のモデルを導入しました。オフラインで利用できます。"));
    EXPECT_FALSE(shown(controls::installJapaneseButton));
    EXPECT_TRUE(english.isEnabled());

    speechModels.holdDownload = false;
    speechModels.downloadFailure = "接続が切れました";
    click(english);
    ASSERT_TRUE(spinUntil([&] { return !model->isDownloadingSpeechModel(); }));
    EXPECT_EQ(text(controls::speechModelMessage), QString("ダウンロードに失敗しました: 接続が切れました"));
    EXPECT_TRUE(english.isEnabled());
}

TEST_F(SettingsWindowTest, TheLanguageModelBoxShowsTheAvailabilityAndOffersItsSettingsOnlyWhenUnavailable) {
    makeModel({}, SettingsTab::permissions);
    makeWindow();
    window->makeKeyAndOrderFront();
    EXPECT_EQ(text(controls::languageModelStatus), q(statusDescription(availability::Available{})));
    EXPECT_FALSE(shown(controls::languageModelButton));

    polisher.answer = availability::ModelNotReady{};
    model->refreshQuickStatuses();
    EXPECT_EQ(text(controls::languageModelStatus), q(statusDescription(availability::ModelNotReady{})));
    EXPECT_EQ(control<QLabel>(controls::languageModelIcon).property("tint").toInt(),
              static_cast<int>(settings_ui::Tint::orange));
    ASSERT_TRUE(shown(controls::languageModelButton));
    click(control<QPushButton>(controls::languageModelButton));
    ASSERT_TRUE(
        spinUntil([&] { return systemSettings.callCount(fake::SystemSettingsPlace::languageModel) == 1; }));
}

TEST_F(SettingsWindowTest, ThePermissionsRefreshRunsOnlyWhileThatTabIsOnScreen) {
    accessibility.setTrusted(false);
    makeModel({}, SettingsTab::general);
    makeWindow();
    window->makeKeyAndOrderFront();
    EXPECT_FALSE(window->isRefreshingPermissions());
    spinFor(100ms);
    const int idle = accessibility.trustQueries;
    spinFor(1700ms);
    EXPECT_EQ(accessibility.trustQueries, idle) << "refreshed while the general tab was shown";

    // On the permissions tab: at once, then every 1.5 s, and a grant shows without a click.
    model->setSelectedTab(SettingsTab::permissions);
    EXPECT_TRUE(window->isRefreshingPermissions());
    ASSERT_TRUE(spinUntil([&] { return accessibility.trustQueries > idle; }, 500ms));
    const int start = accessibility.trustQueries;
    accessibility.setTrusted(true);
    ASSERT_TRUE(spinUntil([&] { return model->accessibilityAuthorized(); }, 2500ms));
    EXPECT_EQ(text(controls::accessibilityStatus), QString("許可されています"));
    ASSERT_TRUE(spinUntil([&] { return accessibility.trustQueries >= start + 2; }, 4000ms));

    // Another tab, then the window closed: no more refreshes.
    model->setSelectedTab(SettingsTab::dictionary);
    EXPECT_FALSE(window->isRefreshingPermissions());
    int before = accessibility.trustQueries;
    spinFor(1700ms);
    EXPECT_EQ(accessibility.trustQueries, before);

    model->setSelectedTab(SettingsTab::permissions);
    EXPECT_TRUE(window->isRefreshingPermissions());
    window->close();
    EXPECT_FALSE(window->isRefreshingPermissions());
    before = accessibility.trustQueries;
    spinFor(1700ms);
    EXPECT_EQ(accessibility.trustQueries, before);

    reopen(SettingsTab::permissions);
    EXPECT_TRUE(window->isRefreshingPermissions());
}

}  // namespace
}  // namespace nupo::testing
