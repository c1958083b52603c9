// The engine controls of the permissions tab, drawn offscreen over a real engine settings
// model and a scripted "検出": what each control shows, what it saves and hands on (and when),
// the address messages, the warning for engines on another machine, detection and choosing
// what it found, and that the page still fits the window.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <functional>
#include <string>
#include <vector>

#include "platform/linux/qt_settings/qt_settings_window.h"
#include "platform/linux/qt_settings/settings_controls.h"
#include "platform/linux/qt_settings/settings_style.h"
#include "platform/linux/qt_settings/support/settings_window_fixture.h"

namespace nupo {
// Readable failures.
void PrintTo(const EngineSettings& settings, std::ostream* out) { *out << settings.encode(); }
}  // namespace nupo

namespace nupo::testing {
namespace {

namespace controls = settings_controls;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

QString q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

bool hasTint(const QLabel& label, settings_ui::Tint tint) {
    return label.palette().color(QPalette::WindowText) ==
           settings_ui::tintColor(tint, label.parentWidget()->palette());
}

// Replaces a field's text as a person does: select all, type, and press Return.
void retype(QLineEdit& field, const QString& text, bool finish = true) {
    pressKey(field, Qt::Key_A, Qt::ControlModifier);
    pressKey(field, Qt::Key_Backspace);
    typeText(field, text);
    if (finish) pressKey(field, Qt::Key_Return);
}

LanguageModelServer server(std::string url, std::vector<std::string> models,
                           EngineAvailability availability = EngineAvailability::available()) {
    return LanguageModelServer{std::move(url), std::move(availability), std::move(models)};
}

class EngineControlsTest : public SettingsWindowTest {
protected:
    // The permissions tab on screen with the engine controls over `settings`.
    void open(EngineSettings settings = {}) {
        window.reset();
        engineChanges.clear();
        keyValues.removeData(EngineSettings::storageKey);
        makeModel({}, SettingsTab::permissions);
        makeEngineModel(std::move(settings));
        makeWindow();
        window->makeKeyAndOrderFront();
        QCoreApplication::processEvents();
    }

    QLineEdit& field(const char* name) { return control<QLineEdit>(name); }
    QComboBox& modelPicker() { return control<QComboBox>(controls::languageModelPicker); }

    // The rows "検出" found, in order.
    std::vector<QPushButton*> useButtons() {
        std::vector<QPushButton*> buttons;
        for (QPushButton* button :
             window->widget().findChildren<QPushButton*>(controls::useDetectedServerButton))
            buttons.push_back(button);
        std::sort(buttons.begin(), buttons.end(), [](QPushButton* a, QPushButton* b) {
            return a->property("serverIndex").toInt() < b->property("serverIndex").toInt();
        });
        return buttons;
    }
    QStringList serverLines() {
        QStringList lines;
        for (QLabel* line : window->widget().findChildren<QLabel*>(controls::detectedServerText))
            lines << line->text();
        return lines;
    }

    void detect() {
        click(control<QPushButton>(controls::detectButton));
        ASSERT_TRUE(spinUntil([&] { return !engineModel->isDetecting(); }));
    }
};

// ---- Presence ---------------------------------------------------------------------------------

TEST_F(EngineControlsTest, OnlyAWindowGivenAnEngineModelHasTheEngineControls) {
    makeModel({}, SettingsTab::permissions);
    makeEngineModel();
    SettingsWindowStyle style;
    for (const bool withEngines : {false, true}) {
        SCOPED_TRACE(withEngines);
        QtSettingsWindowHost host(withEngines ? engineModel.get() : nullptr);
        std::unique_ptr<SettingsWindow> made = host.makeSettingsWindow(*model, style);
        QWidget& widget = static_cast<QtSettingsWindow&>(*made).widget();
        for (const char* name :
             {controls::speechEngineSection, controls::speechEnginePicker, controls::languageModelSection,
              controls::languageModelUrlField, controls::detectButton, controls::remoteEnginesSection,
              controls::allowRemoteEnginesToggle}) {
            EXPECT_EQ(widget.findChild<QWidget*>(name) != nullptr, withEngines) << name;
        }
        // What the tab had before is there either way.
        EXPECT_NE(widget.findChild<QWidget*>(controls::installJapaneseButton), nullptr);
        EXPECT_NE(widget.findChild<QWidget*>(controls::languageModelButton), nullptr);
    }
}

// ---- Showing the model's values ----------------------------------------------------------------

struct ShownCase {
    const char* name;
    EngineSettings settings;
    bool urlRow;
    bool pathRow;
    bool warning;
};

TEST_F(EngineControlsTest, EveryControlShowsTheEngineSettings) {
    EngineSettings own;
    own.speechEngine = SpeechEngineKind::whisperServer;
    own.speechServerUrl = "http://127.0.0.1:8178";
    own.whisperServerPath = "/opt/whisper/bin/whisper-server";
    own.languageModelUrl = "http://127.0.0.1:11434/v1";
    own.languageModel = "qwen2.5:7b";
    EngineSettings remote;
    remote.speechEngine = SpeechEngineKind::openAiTranscription;
    remote.speechServerUrl = "http://192.168.1.20:8000/v1";
    remote.languageModelUrl = "http://192.168.1.20:8080";
    remote.allowRemoteEngines = true;
    EngineSettings managed;
    managed.whisperServerPath = "/opt/whisper/bin/whisper-server";
    const std::vector<ShownCase> cases = {
        {"defaults", EngineSettings{}, false, true, false},
        {"managed with a program", managed, false, true, false},
        {"own whisper-server", own, true, false, false},
        {"remote engines allowed", remote, true, false, true},
    };
    for (const ShownCase& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.settings);
        const auto& picker = control<QComboBox>(controls::speechEnginePicker);
        ASSERT_EQ(picker.count(), 3);
        EXPECT_EQ(picker.currentText(), q(displayName(c.settings.speechEngine)));
        EXPECT_EQ(shown(controls::speechServerUrlField), c.urlRow);
        EXPECT_EQ(shown(controls::whisperServerPathField), c.pathRow);
        if (c.urlRow) {
            EXPECT_EQ(field(controls::speechServerUrlField).text(), q(c.settings.speechServerUrl));
        }
        if (c.pathRow) {
            EXPECT_EQ(field(controls::whisperServerPathField).text(), q(c.settings.whisperServerPath));
        }
        EXPECT_EQ(field(controls::languageModelUrlField).text(), q(c.settings.languageModelUrl));
        EXPECT_EQ(modelPicker().currentText(), q(c.settings.languageModel));
        EXPECT_EQ(control<QCheckBox>(controls::allowRemoteEnginesToggle).isChecked(),
                  c.settings.allowRemoteEngines);
        EXPECT_EQ(shown(controls::remoteEnginesWarningRow), c.warning);
        EXPECT_EQ(shown(controls::allowRemoteEnginesExplanation), !c.warning);
        // Usable addresses: no message.
        EXPECT_FALSE(shown(controls::speechServerUrlMessage));
        EXPECT_FALSE(shown(controls::languageModelUrlMessage));
    }
}

TEST_F(EngineControlsTest, EveryTextOfTheEngineControlsIsShownExactly) {
    open();
    const QStringList seen = visibleTexts(window->widget());
    for (const char* line :
         {"音声認識エンジン", "whisper.cpp（このアプリが起動、おすすめ）", "起動済みの whisper-server",
          "OpenAI 互換の文字起こしサーバー", "whisper-server の場所", "空欄のときは PATH から探します",
          "サーバーの URL", "空欄のときは使いません（例: http://127.0.0.1:8080）", "モデル", "検出",
          "この PC で動いている llama-server・Ollama・LM Studio を探します。", "別の PC のエンジンを許可",
          "オンにすると、別の PC で動いているサーバーの URL も指定できます。"}) {
        EXPECT_THAT(seen, Contains(QString::fromUtf8(line))) << line;
    }
    EXPECT_EQ(modelPicker().lineEdit()->placeholderText(), QString("空欄のときはサーバーの最初のモデル"));

    click(control<QCheckBox>(controls::allowRemoteEnginesToggle));
    chooseNext(control<QComboBox>(controls::speechEnginePicker));
    QStringList all = visibleTexts(window->widget());
    EXPECT_THAT(all, Contains(q(remoteEnginesWarning)));
    EXPECT_THAT(all, Contains(QString("例: http://127.0.0.1:8080")));
    for (const char* word : {"Mac", "Finder", "Apple", "システム設定"}) {
        for (const QString& line : all)
            EXPECT_FALSE(line.contains(QString::fromUtf8(word))) << line.toStdString();
    }
}

TEST_F(EngineControlsTest, AChangeFromTheModelShowsWithoutBeingWrittenBack) {
    open();
    EngineSettings changed;
    changed.speechEngine = SpeechEngineKind::openAiTranscription;
    changed.speechServerUrl = "http://127.0.0.1:8000/v1";
    changed.languageModelUrl = "http://127.0.0.1:8080";
    changed.languageModel = "llama";
    changed.allowRemoteEngines = true;
    engineModel->setSettings(changed);

    EXPECT_EQ(control<QComboBox>(controls::speechEnginePicker).currentText(),
              QString("OpenAI 互換の文字起こしサーバー"));
    EXPECT_TRUE(shown(controls::speechServerUrlField));
    EXPECT_FALSE(shown(controls::whisperServerPathField));
    EXPECT_EQ(field(controls::speechServerUrlField).text(), QString("http://127.0.0.1:8000/v1"));
    EXPECT_EQ(field(controls::languageModelUrlField).text(), QString("http://127.0.0.1:8080"));
    EXPECT_EQ(modelPicker().currentText(), QString("llama"));
    EXPECT_TRUE(control<QCheckBox>(controls::allowRemoteEnginesToggle).isChecked());
    EXPECT_TRUE(shown(controls::remoteEnginesWarningRow));
    EXPECT_THAT(engineChanges, IsEmpty());
    EXPECT_FALSE(keyValues.data(EngineSettings::storageKey).has_value());
}

TEST_F(EngineControlsTest, AServerTheUserRunsIsOfferedNoModelToInstall) {
    speechModels.status = {false, false, true, true};
    open();
    ASSERT_TRUE(spinUntil([&] { return model->speechStatus().japaneseSupported; }));
    EXPECT_TRUE(shown(controls::installJapaneseButton));

    // 起動済みの whisper-server: the models offered are the program's own server's.
    chooseNext(control<QComboBox>(controls::speechEnginePicker));
    EXPECT_FALSE(shown(controls::installJapaneseButton));
    EXPECT_FALSE(shown(controls::installEnglishButton));
    choosePrevious(control<QComboBox>(controls::speechEnginePicker));
    EXPECT_TRUE(shown(controls::installJapaneseButton));

    EngineSettings own;
    own.speechEngine = SpeechEngineKind::whisperServer;
    own.speechServerUrl = "http://127.0.0.1:8178";
    open(own);
    ASSERT_TRUE(spinUntil([&] { return model->speechStatus().japaneseSupported; }));
    EXPECT_FALSE(shown(controls::installJapaneseButton));
}

// ---- Writing back -----------------------------------------------------------------------------

struct EditCase {
    const char* name;
    EngineSettings start;
    // Types without finishing; the test checks nothing was applied yet. Empty: none.
    std::function<void()> type;
    std::function<void()> finish;
    std::function<void(EngineSettings&)> expectedChange;
};

TEST_F(EngineControlsTest, EveryEditIsSavedAndHandedOnOnceWhenItIsFinished) {
    EngineSettings own;
    own.speechEngine = SpeechEngineKind::whisperServer;
    own.languageModel = "kept";
    const std::vector<EditCase> cases = {
        {"speech engine picker",
         {},
         {},
         [this] { chooseNext(control<QComboBox>(controls::speechEnginePicker)); },
         [](EngineSettings& s) { s.speechEngine = SpeechEngineKind::whisperServer; }},
        {"speech server address", own,
         [this] { retype(field(controls::speechServerUrlField), "http://127.0.0.1:8178", false); },
         [this] { pressKey(field(controls::speechServerUrlField), Qt::Key_Return); },
         [](EngineSettings& s) { s.speechServerUrl = "http://127.0.0.1:8178"; }},
        {"whisper-server program",
         {},
         [this] { retype(field(controls::whisperServerPathField), "/opt/whisper/whisper-server", false); },
         [this] { pressKey(field(controls::whisperServerPathField), Qt::Key_Return); },
         [](EngineSettings& s) { s.whisperServerPath = "/opt/whisper/whisper-server"; }},
        {"language model address", own,
         [this] { retype(field(controls::languageModelUrlField), "http://localhost:8080", false); },
         [this] { pressKey(field(controls::languageModelUrlField), Qt::Key_Return); },
         [](EngineSettings& s) { s.languageModelUrl = "http://localhost:8080"; }},
        {"language model, typed", own, [this] { retype(*modelPicker().lineEdit(), "gemma3:4b", false); },
         [this] { pressKey(*modelPicker().lineEdit(), Qt::Key_Return); },
         [](EngineSettings& s) { s.languageModel = "gemma3:4b"; }},
        {"language model emptied", own, [this] { retype(*modelPicker().lineEdit(), "", false); },
         [this] { pressKey(*modelPicker().lineEdit(), Qt::Key_Return); },
         [](EngineSettings& s) { s.languageModel.clear(); }},
        {"engines on another machine",
         {},
         {},
         [this] { click(control<QCheckBox>(controls::allowRemoteEnginesToggle)); },
         [](EngineSettings& s) { s.allowRemoteEngines = true; }},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.start);
        const int statusQueries = speechModels.statusQueries;
        if (c.type) {
            c.type();
            EXPECT_THAT(engineChanges, IsEmpty()) << "applied at a keystroke";
            EXPECT_FALSE(keyValues.data(EngineSettings::storageKey).has_value());
        }
        c.finish();

        EngineSettings expected = c.start;
        c.expectedChange(expected);
        EXPECT_EQ(engineModel->settings(), expected);
        EXPECT_THAT(engineChanges, ElementsAre(expected));
        EXPECT_EQ(savedEngineSettings(), expected);
        // The statuses are asked again for the new engine.
        EXPECT_TRUE(spinUntil([&] { return speechModels.statusQueries > statusQueries; }));
        // Finishing again without a change applies nothing more.
        if (c.type) {
            c.finish();
            EXPECT_EQ(engineChanges.size(), 1u);
        }
    }
}

TEST_F(EngineControlsTest, LeavingAFieldAppliesWhatWasTyped) {
    open();
    auto& url = field(controls::languageModelUrlField);
    url.setFocus();
    ASSERT_TRUE(spinUntil([&] { return url.hasFocus(); }, 1s)) << "the offscreen window never took the focus";
    typeText(url, "http://127.0.0.1:1234/v1");
    EXPECT_THAT(engineChanges, IsEmpty());
    control<QCheckBox>(controls::allowRemoteEnginesToggle).setFocus();
    ASSERT_TRUE(spinUntil([&] { return !engineChanges.empty(); }, 1s));
    EXPECT_EQ(engineModel->settings().languageModelUrl, "http://127.0.0.1:1234/v1");
    EXPECT_EQ(savedEngineSettings().languageModelUrl, "http://127.0.0.1:1234/v1");
}

// ---- Messages ---------------------------------------------------------------------------------

TEST_F(EngineControlsTest, UnusableAddressesAreToldUnderTheirFieldAndTheToggleWarnsWhileOn) {
    EngineSettings settings;
    settings.speechEngine = SpeechEngineKind::whisperServer;
    open(settings);
    // No address yet for the user's own server.
    EXPECT_TRUE(shown(controls::speechServerUrlMessage));
    EXPECT_EQ(text(controls::speechServerUrlMessage), QString("URL が入力されていません"));
    EXPECT_TRUE(hasTint(control<QLabel>(controls::speechServerUrlMessage), settings_ui::Tint::orange));
    // A blank language-model address only turns it off.
    EXPECT_FALSE(shown(controls::languageModelUrlMessage));

    retype(field(controls::speechServerUrlField), "127.0.0.1:8080");
    EXPECT_EQ(text(controls::speechServerUrlMessage), QString("URL の形式が正しくありません"));
    retype(field(controls::speechServerUrlField), "http://127.0.0.1:8178");
    EXPECT_FALSE(shown(controls::speechServerUrlMessage));
    retype(field(controls::languageModelUrlField), "http://192.168.1.20:8080");
    EXPECT_TRUE(shown(controls::languageModelUrlMessage));
    EXPECT_EQ(text(controls::languageModelUrlMessage),
              QString("「192.168.1.20」はこの PC ではなく、別の PC のエンジンは許可されていません"));
    // What was typed is kept, usable or not.
    EXPECT_EQ(savedEngineSettings().languageModelUrl, "http://192.168.1.20:8080");

    auto& toggle = control<QCheckBox>(controls::allowRemoteEnginesToggle);
    EXPECT_FALSE(shown(controls::remoteEnginesWarningRow));
    click(toggle);
    EXPECT_FALSE(shown(controls::languageModelUrlMessage));
    EXPECT_TRUE(shown(controls::remoteEnginesWarningRow));
    EXPECT_FALSE(shown(controls::allowRemoteEnginesExplanation));
    EXPECT_EQ(text(controls::remoteEnginesWarning), q(remoteEnginesWarning));
    EXPECT_TRUE(hasTint(control<QLabel>(controls::remoteEnginesWarning), settings_ui::Tint::orange));
    EXPECT_TRUE(savedEngineSettings().allowRemoteEngines);

    click(toggle);
    EXPECT_FALSE(shown(controls::remoteEnginesWarningRow));
    EXPECT_TRUE(shown(controls::languageModelUrlMessage));
    EXPECT_FALSE(savedEngineSettings().allowRemoteEngines);

    // The program's own server needs no address: no message, whatever the field held.
    retype(field(controls::speechServerUrlField), "nonsense");
    choosePrevious(control<QComboBox>(controls::speechEnginePicker));
    EXPECT_EQ(engineModel->settings().speechEngine, SpeechEngineKind::managedWhisper);
    EXPECT_FALSE(shown(controls::speechServerUrlMessage));
    EXPECT_FALSE(shown(controls::speechServerUrlField));
    EXPECT_TRUE(shown(controls::whisperServerPathField));
}

// ---- 検出 -------------------------------------------------------------------------------------

TEST_F(EngineControlsTest, DetectionIsBusyWhileItRunsThenListsTheServersAndChoosingOneUsesIt) {
    discovery.servers = {
        server("http://127.0.0.1:8080", {"qwen2.5-7b-instruct-q4_k_m.gguf"},
               EngineAvailability::loading("モデルを読み込んでいます")),
        server("http://127.0.0.1:11434/v1", {"llama3.2", "gemma3:4b", "qwen2.5:7b", "phi4"})};
    discovery.delay = 150ms;
    open();
    auto& detectButton = control<QPushButton>(controls::detectButton);
    EXPECT_EQ(text(controls::detectionMessage),
              QString("この PC で動いている llama-server・Ollama・LM Studio を探します。"));
    EXPECT_FALSE(shown(controls::detectedServerList));

    click(detectButton);
    EXPECT_FALSE(detectButton.isEnabled());
    EXPECT_EQ(text(controls::detectionMessage), QString("検出中…"));
    ASSERT_TRUE(spinUntil([&] { return !engineModel->isDetecting(); }));
    EXPECT_EQ(discovery.discoveries(), 1);
    EXPECT_TRUE(detectButton.isEnabled());
    EXPECT_EQ(text(controls::detectionMessage), QString("言語モデルのサーバーが 2 件見つかりました"));
    EXPECT_TRUE(hasTint(control<QLabel>(controls::detectionMessage), settings_ui::Tint::teal));
    EXPECT_TRUE(shown(controls::detectedServerList));
    EXPECT_THAT(
        serverLines(),
        ElementsAre(
            QString("http://127.0.0.1:8080 — qwen2.5-7b-instruct-q4_k_m.gguf（モデルを読み込んでいます）"),
            QString("http://127.0.0.1:11434/v1 — llama3.2、gemma3:4b ほか 2 件")));
    // Finding is not choosing.
    EXPECT_THAT(engineChanges, IsEmpty());

    std::vector<QPushButton*> use = useButtons();
    ASSERT_EQ(use.size(), 2u);
    EXPECT_EQ(use[1]->text(), QString("使う"));
    EXPECT_EQ(use[1]->accessibleDescription(), serverLines()[1]);
    click(*use[1]);
    EngineSettings expected;
    expected.languageModelUrl = "http://127.0.0.1:11434/v1";
    expected.languageModel = "llama3.2";
    EXPECT_EQ(engineModel->settings(), expected);
    EXPECT_THAT(engineChanges, ElementsAre(expected));
    EXPECT_EQ(savedEngineSettings(), expected);
    EXPECT_EQ(field(controls::languageModelUrlField).text(), QString("http://127.0.0.1:11434/v1"));
    EXPECT_EQ(modelPicker().currentText(), QString("llama3.2"));
    ASSERT_EQ(modelPicker().count(), 4);
    EXPECT_EQ(modelPicker().itemText(3), QString("phi4"));
    EXPECT_EQ(use[1]->text(), QString("使用中"));
    EXPECT_FALSE(use[1]->isEnabled());
    EXPECT_TRUE(use[0]->isEnabled());

    // Another of its models from the picker.
    chooseNext(modelPicker());
    EXPECT_EQ(engineModel->settings().languageModel, "gemma3:4b");
    EXPECT_EQ(savedEngineSettings().languageModel, "gemma3:4b");

    // The other server, which lists only one model: that one.
    click(*use[0]);
    EXPECT_EQ(engineModel->settings().languageModelUrl, "http://127.0.0.1:8080");
    EXPECT_EQ(engineModel->settings().languageModel, "qwen2.5-7b-instruct-q4_k_m.gguf");
    EXPECT_EQ(modelPicker().count(), 1);
    EXPECT_EQ(use[0]->text(), QString("使用中"));
    EXPECT_EQ(use[1]->text(), QString("使う"));
}

TEST_F(EngineControlsTest, ChoosingAServerKeepsTheModelNamedWhenItHasIt) {
    discovery.servers = {server("http://127.0.0.1:11434/v1", {"llama3.2", "gemma3:4b"})};
    EngineSettings settings;
    settings.languageModel = "gemma3:4b";
    open(settings);
    detect();
    click(*useButtons().at(0));
    EXPECT_EQ(engineModel->settings().languageModelUrl, "http://127.0.0.1:11434/v1");
    EXPECT_EQ(engineModel->settings().languageModel, "gemma3:4b");
}

TEST_F(EngineControlsTest, ASearchOfTheServerInUseFillsThePickerAndKeepsTheModel) {
    discovery.servers = {server("http://127.0.0.1:11434/v1", {"llama3.2", "gemma3:4b"})};
    EngineSettings settings;
    settings.languageModelUrl = " http://127.0.0.1:11434/v1 ";
    settings.languageModel = "my-own-model";
    open(settings);
    EXPECT_EQ(modelPicker().count(), 0);
    detect();
    EXPECT_EQ(modelPicker().count(), 2);
    EXPECT_EQ(modelPicker().currentText(), QString("my-own-model"));
    EXPECT_EQ(useButtons().at(0)->text(), QString("使用中"));
    EXPECT_THAT(engineChanges, IsEmpty());
}

TEST_F(EngineControlsTest, NothingFoundSaysWhereItLookedAndASecondSearchReplacesTheList) {
    discovery.servers = {server("http://127.0.0.1:8080", {"a"}), server("http://127.0.0.1:1234/v1", {})};
    open();
    detect();
    EXPECT_EQ(useButtons().size(), 2u);
    EXPECT_THAT(serverLines(), Contains(QString("http://127.0.0.1:1234/v1 — モデルなし")));

    discovery.servers.clear();
    detect();
    EXPECT_EQ(discovery.discoveries(), 2);
    EXPECT_EQ(
        text(controls::detectionMessage),
        QString("この PC で動いている言語モデルのサーバーは見つかりませんでした（127.0.0.1:8080、127.0.0.1:"
                "11434、127.0.0.1:1234 を確認しました）"));
    EXPECT_TRUE(hasTint(control<QLabel>(controls::detectionMessage), settings_ui::Tint::orange));
    EXPECT_FALSE(shown(controls::detectedServerList));
    EXPECT_THAT(useButtons(), IsEmpty());
    EXPECT_THAT(serverLines(), IsEmpty());
}

// ---- Fitting the window ------------------------------------------------------------------------

TEST_F(EngineControlsTest, EverythingFitsTheWidthOfTheWindowAndThePageScrolls) {
    discovery.servers = {server("http://127.0.0.1:8080", {"qwen2.5-7b-instruct-q4_k_m.gguf"},
                                EngineAvailability::loading("モデルを読み込んでいます")),
                         server("http://127.0.0.1:11434/v1", {"llama3.2", "gemma3:4b", "qwen2.5:7b"})};
    // Every row that can show: the user's own server with a bad address, a bad language-model
    // address, the warning, servers found.
    EngineSettings settings;
    settings.speechEngine = SpeechEngineKind::openAiTranscription;
    settings.speechServerUrl = "ftp://example";
    settings.languageModelUrl = "http://user:secret@127.0.0.1:8080";
    settings.allowRemoteEngines = true;
    open(settings);
    detect();
    spinFor(100ms);
    // Opened as tall as the rows shown then; the servers found later make the page scroll.
    QWidget& widget = window->widget();
    EXPECT_EQ(widget.width(), 590);
    EXPECT_GE(widget.height(), 570);

    auto& page = control<QWidget>(controls::permissionsPage);
    auto* scroll = page.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    QWidget* viewport = scroll->viewport();
    EXPECT_GT(scroll->widget()->height(), viewport->height()) << "expected the page to scroll";
    EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
    EXPECT_LE(scroll->widget()->width(), viewport->width());
    int checked = 0;
    for (QWidget* child : scroll->widget()->findChildren<QWidget*>()) {
        if (!child->isVisibleTo(scroll->widget())) continue;
        const QRect area(child->mapTo(scroll->widget(), QPoint(0, 0)), child->size());
        EXPECT_GE(area.left(), 0) << child->objectName().toStdString();
        EXPECT_LE(area.right(), viewport->width() - 1) << child->objectName().toStdString() << " is cut off";
        if (auto* label = qobject_cast<QLabel*>(child); label != nullptr && label->wordWrap()) {
            // A wrapped label is as tall as its text needs.
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
        }
        ++checked;
    }
    EXPECT_GT(checked, 40);
}

}  // namespace
}  // namespace nupo::testing
